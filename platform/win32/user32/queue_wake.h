// What wakes a thread that waits for its message queue. A retrieval or a send waits on the
// condition variable under the window station's lock; a thread in MsgWaitForMultipleObjectsEx
// waits in the kernel on its objects and on an event of its own that it attached here. Every
// change to the queue notifies both, and the waiter looks at the queue again: the event says
// "something changed", not "what you asked for came".
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::win32::user32 {

class QueueWake {
 public:
  QueueWake() = default;
  ~QueueWake();
  QueueWake(const QueueWake&) = delete;
  QueueWake& operator=(const QueueWake&) = delete;

  void notify_all();
  void wait(std::unique_lock<std::mutex>& lock) { changed_.wait(lock); }
  template <class Deadline>
  void wait_until(std::unique_lock<std::mutex>& lock, const Deadline& deadline) {
    changed_.wait_until(lock, deadline);
  }

  // `event` is a referenced kernel event object (its body a KEVENT) that is set on every change
  // from now on; the queue keeps the reference until Detach. A second attach replaces the first.
  void Attach(void* event);
  void Detach();
  bool HasEvent() const { return event_ != nullptr; }

 private:
  std::condition_variable changed_;
  void* event_ = nullptr;
};

}  // namespace platform::win32::user32
