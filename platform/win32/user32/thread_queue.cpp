#include "thread_queue.h"

#include <algorithm>

namespace platform::win32::user32 {

DWORD MessageTime(ULONGLONG nowMs) { return static_cast<DWORD>(nowMs); }

ThreadQueue::ThreadQueue(DWORD threadId) : threadId_(threadId) {}

void ThreadQueue::Post(const MSG& message) {
  posted_.push_back(message);
  wake.notify_all();
}

void ThreadQueue::PurgeWindow(HWND hwnd) {
  std::erase_if(posted_, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  std::erase_if(timers_, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

void ThreadQueue::RequestQuit(INT exitCode) {
  quitRequested_ = true;
  quitCode_ = exitCode;
  wake.notify_all();
}

bool ThreadQueue::TakeQuit(bool remove, MSG* out) {
  if (!quitRequested_) return false;
  *out = MSG{};
  out->message = WM_QUIT;
  out->wParam = static_cast<WPARAM>(static_cast<LONG_PTR>(quitCode_));
  if (remove) quitRequested_ = false;
  return true;
}

void ThreadQueue::Queue(std::shared_ptr<SentMessage> message) {
  inbox_.push_back(std::move(message));
  wake.notify_all();
}

std::shared_ptr<SentMessage> ThreadQueue::NextSent() {
  if (inbox_.empty()) return nullptr;
  std::shared_ptr<SentMessage> next = std::move(inbox_.front());
  inbox_.pop_front();
  return next;
}

bool ThreadQueue::Withdraw(const std::shared_ptr<SentMessage>& message) {
  auto it = std::find(inbox_.begin(), inbox_.end(), message);
  if (it == inbox_.end()) return false;
  inbox_.erase(it);
  return true;
}

Timer* ThreadQueue::FindTimer(HWND hwnd, UINT_PTR id) {
  for (Timer& timer : timers_) {
    if (timer.hwnd == hwnd && timer.id == id) return &timer;
  }
  return nullptr;
}

UINT_PTR ThreadQueue::NewThreadTimerId() {
  while (FindTimer(nullptr, nextTimerId_) != nullptr || nextTimerId_ == 0) ++nextTimerId_;
  return nextTimerId_++;
}

void ThreadQueue::Close() {
  alive_ = false;
  for (const std::shared_ptr<SentMessage>& message : inbox_) {
    message->state = SentMessage::State::Done;
    message->answered = false;
    if (message->sender) message->sender->wake.notify_all();
  }
  inbox_.clear();
  posted_.clear();
  timers_.clear();
  quitRequested_ = false;
}

}  // namespace platform::win32::user32
