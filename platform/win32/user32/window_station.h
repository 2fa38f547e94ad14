// The window station of a computer: every window, every thread's message queue, the class and
// message atoms, and the delivery of posted, sent and broadcast messages between threads.
//
// The user32 functions reach windows and queues only through this object and only by handle, so
// that a later step can spread a computer's programs over several processes (the station then
// serves them all) without changing the functions or their callers.
//
// One lock guards all of it. No window procedure is ever called with the lock held.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "atom_table.h"
#include "thread_queue.h"
#include "user32_types.h"

namespace platform::win32::user32 {

// A registered window class. Classes belong to the process that registered them.
struct WindowClass {
  ATOM atom = 0;
  std::u16string name;
  DWORD processId = 0;
  HINSTANCE instance = nullptr;
  UINT style = 0;
  WNDPROC proc = nullptr;
  INT classExtra = 0;
  INT windowExtra = 0;
  size_t windows = 0;
};

struct Window {
  HWND hwnd = nullptr;
  DWORD processId = 0;
  std::shared_ptr<ThreadQueue> queue;
  std::shared_ptr<WindowClass> windowClass;
  std::u16string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;  // child windows only
  HWND owner = nullptr;   // top-level windows only
  bool messageOnly = false;
  bool destroying = false;
  std::vector<BYTE> extra;

  bool TopLevel() const { return parent == nullptr && !messageOnly; }
};

// Where FindWindow-style searches look.
enum class WindowScope { TopLevel, MessageOnly, ChildrenOf };

struct SendOutcome {
  bool answered = false;
  LRESULT result = 0;
  DWORD error = 0;  // when not answered: ERROR_INVALID_WINDOW_HANDLE or ERROR_TIMEOUT
};

// One window's answer to a broadcast.
struct BroadcastAnswer {
  HWND hwnd = nullptr;
  bool answered = false;  // false: timed out, hung, or gone
  LRESULT result = 0;
};

// Makes the receiver's copy of data that a message carries by value (null: the message carries
// none and lParam passes unchanged).
using DataCopier = std::function<std::unique_ptr<MessageDataCopy>()>;

class WindowStation {
 public:
  // A send that waits without limit.
  static constexpr ULONGLONG kNoTimeout = ~0ull;

  static WindowStation& OfComputer();

  // ---- atoms and classes ----
  UINT RegisterMessage(std::u16string_view name);
  // The atom of a class name or MAKEINTATOM value, 0 when unknown.
  ATOM ClassAtom(LPCWSTR nameOrAtom);
  // Sets `error` and returns 0 on failure.
  ATOM RegisterClass(const WNDCLASSEXW& wc, DWORD* error);
  bool UnregisterClass(LPCWSTR nameOrAtom, HINSTANCE instance, DWORD* error);
  std::shared_ptr<WindowClass> FindClass(LPCWSTR nameOrAtom, HINSTANCE instance);

  // ---- windows ----
  // Enters a new window of the calling thread and hands out its handle. Handles are never reused.
  HWND AddWindow(std::shared_ptr<Window> window);
  // Takes a window out of the station: it is no longer valid, its timers and posted messages go.
  void RemoveWindow(HWND hwnd);
  bool IsWindow(HWND hwnd);
  // Runs `access` on the window under the lock; false when `hwnd` is not a window.
  bool WithWindow(HWND hwnd, const std::function<void(Window&)>& access);
  // True when the window belongs to the calling thread.
  bool IsOwnThread(HWND hwnd);
  std::vector<HWND> ChildrenOf(HWND hwnd);
  std::vector<HWND> OwnedBy(HWND hwnd);
  // Every top-level window of the computer, oldest first.
  std::vector<HWND> TopLevelWindows();
  // Newest first. `className` and `title` are optional (null matches every window).
  HWND FindWindow(WindowScope scope, HWND parent, HWND after, LPCWSTR className, LPCWSTR title);

  // Calls the window's current procedure on the calling thread; 0 when `hwnd` is gone.
  LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* delivered = nullptr);

  // ---- queues and delivery ----
  // The calling thread's queue, created on first use; it closes when the thread ends.
  std::shared_ptr<ThreadQueue> CurrentQueue();
  // ERROR_SUCCESS or the error of a dead window / unknown thread.
  DWORD PostToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  DWORD PostToThread(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
  void PostToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam);
  void PostQuit(INT exitCode);

  // Sends to one window and waits for its answer. A window of the calling thread is called
  // directly. Otherwise the message waits in the window thread's queue until that thread serves it
  // (inside GetMessageW, PeekMessageW or a send of its own); meanwhile the caller serves messages
  // sent to it, unless `block`. `abortIfHung` fails at once against a hung thread.
  SendOutcome Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool block, bool abortIfHung,
                   ULONGLONG timeoutMs, const DataCopier& copier);

  // Sends `message` to every top-level window of the computer (message-only and child windows do
  // not take part), one window after the other, each with its own time-out, and collects every
  // window's answer. When `data` is given, each receiver gets its own copy of its `size` bytes and
  // its lParam points at that copy for the duration of its call. Callable from any thread, also
  // one with no window of its own; device, power and session notifications go out through here.
  std::vector<BroadcastAnswer> SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam, bool block,
                                                     bool abortIfHung, ULONGLONG timeoutMs, const void* data = nullptr,
                                                     size_t size = 0);
  // The same with a receiver's copy made by `copier` (data whose copy needs fixing up).
  std::vector<BroadcastAnswer> SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam, bool block,
                                                     bool abortIfHung, ULONGLONG timeoutMs, const DataCopier& copier);

  // Serves sent messages, then returns the next message the filter accepts: posted messages in
  // order, then a quit request, then a due timer. Waits for one when `wait`. Returns false when
  // nothing was there (never when `wait`).
  bool Retrieve(const MessageFilter& filter, bool remove, bool wait, MSG* out);

  // ---- timers of the calling thread ----
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc, DWORD* error);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  // True when the calling thread has a timer (hwnd, id) whose procedure is `proc`.
  bool IsTimerProcedure(HWND hwnd, UINT_PTR id, TIMERPROC proc);

  // The thread that owned `queue` ended: its windows go, its messages are dropped, and senders
  // waiting on it fail.
  void ThreadEnded(const std::shared_ptr<ThreadQueue>& queue);

 private:
  WindowStation() = default;

  Window* FindLocked(HWND hwnd);
  std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR nameOrAtom, HINSTANCE instance);
  void RemoveWindowLocked(HWND hwnd);
  std::vector<HWND> ChildrenOfLocked(HWND hwnd);
  bool IsWithin(HWND hwnd, HWND ancestor);
  bool FilterAcceptsWindow(const MessageFilter& filter, HWND hwnd);
  std::vector<HWND> TopLevelWindowsLocked();
  void ServeSent(std::unique_lock<std::mutex>& lock, ThreadQueue& queue);
  SendOutcome SendLocked(std::unique_lock<std::mutex>& lock, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                         bool block, bool abortIfHung, ULONGLONG timeoutMs, const DataCopier& copier);

  std::mutex lock_;
  AtomTable atoms_;
  std::vector<ATOM> registeredMessages_;
  std::vector<std::shared_ptr<WindowClass>> classes_;
  std::map<ULONG_PTR, std::shared_ptr<Window>> windows_;
  ULONG_PTR nextHandle_ = 0x20000;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues_;
};

}  // namespace platform::win32::user32
