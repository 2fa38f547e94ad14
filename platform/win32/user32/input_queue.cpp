#include "input_queue.h"

namespace platform::win32::user32 {

ULONGLONG SystemInput::Enter(const INPUT& input, DWORD time, DWORD processId) {
  QueuedInputEvent event;
  event.input = input;
  event.sequence = nextSequence_++;
  event.time = time;
  event.processId = processId;
  queue_.push_back(event);
  outstanding_[event.sequence] = Outstanding{};
  return event.sequence;
}

bool SystemInput::TakeNext(QueuedInputEvent* event) {
  if (queue_.empty()) return false;
  *event = queue_.front();
  queue_.pop_front();
  return true;
}

void SystemInput::AddMessages(ULONGLONG sequence, int count) {
  auto it = outstanding_.find(sequence);
  if (it != outstanding_.end()) it->second.messages += count;
}

void SystemInput::FinishMessage(ULONGLONG sequence) {
  auto it = outstanding_.find(sequence);
  if (it == outstanding_.end()) return;
  if (--it->second.messages > 0 || !it->second.routed) return;
  outstanding_.erase(it);
  ++finishedCount_;
  finished.notify_all();
}

void SystemInput::Routed(ULONGLONG sequence) {
  auto it = outstanding_.find(sequence);
  if (it == outstanding_.end()) return;
  it->second.routed = true;
  if (it->second.messages > 0) return;
  outstanding_.erase(it);
  ++finishedCount_;
  finished.notify_all();
}

bool SystemInput::FinishedUpTo(ULONGLONG sequence) const {
  return outstanding_.empty() || outstanding_.begin()->first > sequence;
}

}  // namespace platform::win32::user32
