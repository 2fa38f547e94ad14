#include "interrupt_line_signal.h"

namespace platform::hw {

bool InterruptLineSignal::Shows(bool level) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return !signalling_ && level_ == level;
}

bool InterruptLineSignal::HeldAsserted() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return level_ || lowering_;
}

// False when this thread is signalling already (inside its own Raise or Lower): the loop that
// called it sees the change.
bool InterruptLineSignal::BeginSignalling() {
  std::unique_lock<std::mutex> guard(mutex_);
  if (signalling_ && signaller_ == std::this_thread::get_id()) {
    dirty_ = true;
    return false;
  }
  idle_.wait(guard, [&] { return !signalling_; });
  signalling_ = true;
  signaller_ = std::this_thread::get_id();
  return true;
}

// True when the line must change to `now.level`; from then on it counts as that level (and, when
// lowered, as held asserted until Lower returns).
bool InterruptLineSignal::TakeChange(const Sample& now) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (now.line == nullptr || now.level == level_) return false;
  level_ = now.level;
  lowering_ = !now.level;
  return true;
}

bool InterruptLineSignal::EndUnlessDirty() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (dirty_) return false;
  signalling_ = false;
  idle_.notify_all();
  return true;
}

void InterruptLineSignal::Signal(const std::function<Sample()>& sample) {
  if (!BeginSignalling()) return;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      dirty_ = false;
    }
    Sample now = sample();
    if (TakeChange(now)) {
      if (now.level) {
        now.line->Raise();
      } else {
        now.line->Lower();
        std::lock_guard<std::mutex> guard(mutex_);
        lowering_ = false;
      }
    }
    if (EndUnlessDirty()) return;
  }
}

}  // namespace platform::hw
