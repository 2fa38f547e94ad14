#include "thread_queue.h"

#include <algorithm>

#include "hot_keys.h"

namespace platform::win32::user32 {

DWORD MessageTime(ULONGLONG nowMs) { return static_cast<DWORD>(nowMs); }

ThreadQueue::ThreadQueue(DWORD threadId, DWORD processId) : threadId_(threadId), processId_(processId) {}

void ThreadQueue::Post(const MSG& message) {
  posted_.push_back(message);
  wake.notify_all();
}

UINT ThreadQueue::PostedKinds() const {
  UINT kinds = quitRequested_ ? QS_POSTMESSAGE | QS_ALLPOSTMESSAGE : 0;
  for (const MSG& message : posted_) {
    if (message.message == WM_HOTKEY) kinds |= QS_HOTKEY;
    else if (message.message == WM_INPUT) kinds |= QS_RAWINPUT;
    else kinds |= QS_POSTMESSAGE;
    kinds |= QS_ALLPOSTMESSAGE;
  }
  return kinds;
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

void ThreadQueue::StartServing(const std::shared_ptr<SentMessage>& message) {
  message->state = SentMessage::State::Running;
  serving_[message->id] = message;
}

std::shared_ptr<SentMessage> ThreadQueue::Serving(ULONGLONG id) const {
  auto it = serving_.find(id);
  return it == serving_.end() ? nullptr : it->second;
}

std::shared_ptr<SentMessage> ThreadQueue::FinishServing(ULONGLONG id) {
  auto it = serving_.find(id);
  if (it == serving_.end()) return nullptr;
  std::shared_ptr<SentMessage> message = std::move(it->second);
  serving_.erase(it);
  return message;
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
  auto fail = [](const std::shared_ptr<SentMessage>& message) {
    message->state = SentMessage::State::Done;
    message->answered = false;
    if (message->sender) message->sender->wake.notify_all();
  };
  for (const std::shared_ptr<SentMessage>& message : inbox_) fail(message);
  for (const auto& [id, message] : serving_) fail(message);
  inbox_.clear();
  serving_.clear();
  for (auto& [id, send] : pending_) send.target->Withdraw(send.sent);
  pending_.clear();
  posted_.clear();
  timers_.clear();
  quitRequested_ = false;
  wake.Detach();
}

}  // namespace platform::win32::user32
