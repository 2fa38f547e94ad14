// The computer's system input queue and the state the raw input work keeps beside it. Events
// (SendInput's, or the kernel's own injection: the scripted user now, the keyboard and mouse class
// drivers later) join the queue in order; the station takes them out one after the other, as the
// raw input thread of Windows does, updates the keyboard and the pointer, and turns each into
// messages in the queue of the thread they are for:
//   mouse     the thread of the window under the pointer (the capture window while there is one;
//             the wheels go to the focus window of the foreground thread);
//   keyboard  the foreground thread, for its focus window (its active window when nothing has
//             the focus, as WM_SYSKEYDOWN / WM_SYSKEYUP).
// Each event is finished once every message made of it was retrieved and its thread came back to
// its queue with nothing posted left (so what the message led to, WM_CHAR included, has run), or
// the messages were dropped. The injection entry (input_injection.h) waits for that: the
// scripted user moves on when its input has been handled, never after a time.
//
// The low-level hooks (hooks.h) are offered each event as it is taken out, before it is routed;
// while they have it the events after it wait, so input stays in order. A hot key's press
// (hot_keys.h) becomes WM_HOTKEY in place of its keyboard message.
// The window station's lock guards all of it.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "input_types.h"
#include "key_state.h"
#include "thread_queue.h"

namespace platform::win32::user32 {

// An event as the queue holds it: its record, its sequence number and when it happened.
struct QueuedInputEvent {
  INPUT input{};
  ULONGLONG sequence = 0;
  DWORD time = 0;
  DWORD processId = 0;  // the program that sent it, 0 for the kernel's own input
};

// What TrackMouseEvent asked for one window.
struct MouseTracking {
  HWND hwnd = nullptr;
  std::weak_ptr<ThreadQueue> queue;
  DWORD flags = 0;  // TME_HOVER | TME_LEAVE | TME_NONCLIENT
  DWORD hoverMs = 0;
  RECT hoverRect{};  // the pointer stays within it while hovering (screen coordinates)
};

// A request of a program to be noticed on the taskbar because the foreground lock kept it from
// taking the foreground.
struct FlashRequest {
  HWND hwnd = nullptr;
  DWORD processId = 0;
};

class SystemInput {
 public:
  // Enters an event; its sequence number.
  ULONGLONG Enter(const INPUT& input, DWORD time, DWORD processId);
  bool TakeNext(QueuedInputEvent* event);

  // An event makes `count` messages more that have to be finished.
  void AddMessages(ULONGLONG sequence, int count);
  // One message of the event is finished (retrieved and handled, or dropped).
  void FinishMessage(ULONGLONG sequence);
  // The event itself has been routed: once its messages are finished, so is it.
  void Routed(ULONGLONG sequence);
  // True once the event `sequence` and every event before it are finished.
  bool FinishedUpTo(ULONGLONG sequence) const;
  ULONGLONG FinishedCount() const { return finishedCount_; }
  ULONGLONG LastSequence() const { return nextSequence_ - 1; }
  std::condition_variable finished;

  // ---- what the raw input work keeps ----
  KeyStates keys;
  std::array<bool, 256> pressedSinceAsked{};  // GetAsyncKeyState's low bit
  POINT pointer{0, 0};
  bool clipped = false;
  RECT clip{};
  HWND capture = nullptr;
  std::weak_ptr<ThreadQueue> pointerQueue;  // the thread that had mouse input last
  MouseTracking tracking;
  DWORD lastInputProcess = 0;  // the program that received the last input event
  DWORD foregroundAllowed = 0;  // AllowSetForegroundWindow's process (ASFW_ANY: every one)
  bool foregroundLocked = false;
  std::vector<FlashRequest> flashRequests;
  DWORD doubleClickMs = 500;
  DWORD hoverMs = 400;
  DWORD caretBlinkMs = 530;

 private:
  std::deque<QueuedInputEvent> queue_;
  ULONGLONG nextSequence_ = 1;
  // Events routed or waiting, with the messages they still have out; an event leaves when it is
  // routed and has none.
  struct Outstanding {
    int messages = 0;
    bool routed = false;
  };
  std::map<ULONGLONG, Outstanding> outstanding_;
  ULONGLONG finishedCount_ = 0;
};

}  // namespace platform::win32::user32
