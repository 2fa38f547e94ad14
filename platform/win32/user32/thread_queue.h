// The message queue of one thread: posted messages, the quit request, messages sent from other
// threads that wait to be served, and the thread's timers. The window station's lock guards every
// member; the functions here expect it held.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "cursors.h"
#include "input_message.h"
#include "key_state.h"
#include "queue_wake.h"
#include "user32_types.h"

namespace platform::win32::user32 {

class ThreadQueue;

// A message sent from one thread to a window of another, from queuing until its answer.
struct SentMessage {
  enum class State { Queued, Running, Done };

  ULONGLONG id = 0;
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // The sender's bytes carried by value, copied at send time; the receiver takes its own copy.
  std::vector<BYTE> data;
  ULONG dataKind = 0;
  std::shared_ptr<ThreadQueue> sender;
  State state = State::Queued;
  // False when the message could not be delivered (window gone, thread ended).
  bool answered = false;
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT periodMs = 0;
  TIMERPROC proc = nullptr;
  ULONGLONG dueMs = 0;  // platform milliseconds
};

// Which messages a retrieval accepts: a window (null: every message of the thread; -1: only
// messages posted to the thread itself) and a message range (0, 0: all).
struct MessageFilter {
  HWND hwnd = nullptr;
  UINT first = 0;
  UINT last = 0;
  bool AcceptsNumber(UINT message) const { return (first == 0 && last == 0) || (message >= first && message <= last); }
};

// The input state a thread's queue shares with the queues attached to it (AttachThreadInput):
// the key state as the thread retrieved its keyboard and mouse messages, and the cursor it set
// with its display count (ShowCursor).
struct ThreadInput {
  KeyStates keys;
  HCURSOR cursor = SystemCursor(IDC_ARROW);
  LONG cursorCount = 0;
};

class ThreadQueue {
 public:
  // A thread that has not pumped for this long, and is not waiting for messages, is hung.
  static constexpr ULONGLONG kHungAfterMs = 5000;

  ThreadQueue(DWORD threadId, DWORD processId);

  DWORD ThreadId() const { return threadId_; }
  DWORD ProcessId() const { return processId_; }
  bool Alive() const { return alive_; }

  void Post(const MSG& message);
  // Takes (or, without `remove`, copies) the first posted message that `windowAccepted` and the
  // filter's range accept. WM_QUIT passes any range.
  template <class WindowAccepted>
  bool TakePosted(const MessageFilter& filter, WindowAccepted windowAccepted, bool remove, MSG* out);
  // Drops every posted message for `hwnd`.
  void PurgeWindow(HWND hwnd);

  void RequestQuit(INT exitCode);
  bool TakeQuit(bool remove, MSG* out);

  void Queue(std::shared_ptr<SentMessage> message);
  std::shared_ptr<SentMessage> NextSent();
  // Removes a message that was never started; false when it was already taken.
  bool Withdraw(const std::shared_ptr<SentMessage>& message);

  // Messages the thread has taken to serve and not answered yet, by id.
  void StartServing(const std::shared_ptr<SentMessage>& message);
  std::shared_ptr<SentMessage> Serving(ULONGLONG id) const;
  std::shared_ptr<SentMessage> FinishServing(ULONGLONG id);

  // Sends of this thread that wait for their answer, by the id of the message sent.
  struct PendingSend {
    std::shared_ptr<SentMessage> sent;
    std::shared_ptr<ThreadQueue> target;
    bool block = false;
    bool limited = false;
    ULONGLONG deadlineMs = 0;  // platform milliseconds
  };
  std::map<ULONGLONG, PendingSend>& PendingSends() { return pending_; }

  std::vector<Timer>& Timers() { return timers_; }
  Timer* FindTimer(HWND hwnd, UINT_PTR id);
  // A WM_TIMER for the first due timer the filter accepts; with `remove` the timer starts a new
  // period, so each timer has at most one WM_TIMER pending at a time.
  template <class WindowAccepted>
  bool TakeDueTimer(const MessageFilter& filter, WindowAccepted windowAccepted, bool remove, ULONGLONG nowMs, MSG* out);
  // The earliest due time of a timer the filter accepts, 0 when there is none.
  template <class WindowAccepted>
  ULONGLONG NextTimerDue(const MessageFilter& filter, WindowAccepted windowAccepted) const;
  UINT_PTR NewThreadTimerId();

  // Records that the thread looked at its queue now.
  void NotePump(ULONGLONG nowMs) { lastPumpMs_ = nowMs; }
  void SetWaiting(bool waiting) { waiting_ = waiting; }
  bool IsHung(ULONGLONG nowMs) const { return !waiting_ && nowMs - lastPumpMs_ > kHungAfterMs; }

  // The thread ended: fails every message still waiting to be served and drops the rest.
  void Close();

  // Wakes the thread when a message arrives or a message it sent is answered.
  QueueWake wake;

  // The thread's active window and the window with its keyboard focus.
  HWND active = nullptr;
  HWND focus = nullptr;

  // ---- input (window_station_input.cpp) ----
  bool HasPosted() const { return !posted_.empty(); }
  // The QS_ kinds of the posted messages and the quit request waiting (QS_HOTKEY for WM_HOTKEY,
  // QS_RAWINPUT for WM_INPUT, QS_POSTMESSAGE for the rest, QS_ALLPOSTMESSAGE for any).
  UINT PostedKinds() const;
  bool HasSent() const { return !inbox_.empty(); }
  // Messages of input routed to the thread and not yet retrieved, in order.
  std::deque<USER_INPUT_MESSAGE> input;
  // The input event of the message the thread retrieved last, until it comes back for more.
  ULONGLONG inputInHand = 0;
  std::shared_ptr<ThreadInput> shared = std::make_shared<ThreadInput>();
  // WM_MOUSEHOVER is due at this platform time (0: no hover tracked).
  ULONGLONG hoverDueMs = 0;

 private:
  DWORD threadId_;
  DWORD processId_;
  bool alive_ = true;
  std::map<ULONGLONG, std::shared_ptr<SentMessage>> serving_;
  std::map<ULONGLONG, PendingSend> pending_;
  std::deque<MSG> posted_;
  bool quitRequested_ = false;
  INT quitCode_ = 0;
  std::deque<std::shared_ptr<SentMessage>> inbox_;
  std::vector<Timer> timers_;
  UINT_PTR nextTimerId_ = 1;
  ULONGLONG lastPumpMs_ = 0;
  bool waiting_ = false;
};

DWORD MessageTime(ULONGLONG nowMs);

template <class WindowAccepted>
bool ThreadQueue::TakePosted(const MessageFilter& filter, WindowAccepted windowAccepted, bool remove, MSG* out) {
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if (!windowAccepted(it->hwnd)) continue;
    if (it->message != WM_QUIT && !filter.AcceptsNumber(it->message)) continue;
    *out = *it;
    if (remove) posted_.erase(it);
    return true;
  }
  return false;
}

template <class WindowAccepted>
bool ThreadQueue::TakeDueTimer(const MessageFilter& filter, WindowAccepted windowAccepted, bool remove, ULONGLONG nowMs,
                               MSG* out) {
  if (!filter.AcceptsNumber(WM_TIMER)) return false;
  for (Timer& timer : timers_) {
    if (timer.dueMs > nowMs || !windowAccepted(timer.hwnd)) continue;
    *out = MSG{};
    out->hwnd = timer.hwnd;
    out->message = WM_TIMER;
    out->wParam = timer.id;
    out->lParam = reinterpret_cast<LPARAM>(timer.proc);
    out->time = MessageTime(nowMs);
    if (remove) timer.dueMs = nowMs + timer.periodMs;
    return true;
  }
  return false;
}

template <class WindowAccepted>
ULONGLONG ThreadQueue::NextTimerDue(const MessageFilter& filter, WindowAccepted windowAccepted) const {
  if (!filter.AcceptsNumber(WM_TIMER)) return 0;
  ULONGLONG next = 0;
  for (const Timer& timer : timers_) {
    if (!windowAccepted(timer.hwnd)) continue;
    if (next == 0 || timer.dueMs < next) next = timer.dueMs;
  }
  return next;
}

}  // namespace platform::win32::user32
