// Test windows whose procedure is a lambda, and threads that own windows.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "platform/win32/kernel32/thread_identity.h"
#include "platform/win32/user32/rectangles.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"

namespace user32_test {

// How long a test waits for what must come: a deadline, never a pace.
constexpr std::chrono::seconds kDeadline{60};

// Answers a message, or leaves it to DefWindowProcW by returning nothing.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// The class procedure: the Handler arrives as the creation parameter and lives in GWLP_USERDATA.
inline LRESULT CALLBACK HandlerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (handler != nullptr && *handler) {
    if (std::optional<LRESULT> answer = (*handler)(hwnd, message, wParam, lParam)) return *answer;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

inline constexpr const WCHAR* kClass = u"TestWindowClass";

inline ATOM EnsureClass(const WCHAR* name = kClass) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HandlerProc;
  wc.lpszClassName = name;
  return RegisterClassW(&wc);  // 0 when it already exists
}

inline HWND MakeWindow(Handler* handler, const WCHAR* title = u"", HWND parent = nullptr, DWORD style = WS_POPUP,
                       const WCHAR* className = kClass) {
  EnsureClass(className);
  return CreateWindowExW(0, className, title, style, 5, 5, 5, 5, parent, nullptr, nullptr, handler);
}

// Runs every message of the calling thread until WM_QUIT.
inline void Pump() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

// A thread that creates its windows with `setup`, reports them, then waits until Release() and
// after that runs `afterRelease` (pumping by default) before it ends.
class WindowThread {
 public:
  using Setup = std::function<HWND()>;
  explicit WindowThread(Setup setup, std::function<void()> afterRelease = Pump) {
    thread_ = std::thread([this, setup = std::move(setup), afterRelease = std::move(afterRelease)] {
      threadId_.set_value(GetCurrentThreadId());
      hwnd_.set_value(setup());
      release_.get_future().wait();
      afterRelease();
    });
    threadIdValue_ = threadId_.get_future().get();
    hwndValue_ = hwnd_.get_future().get();
  }
  // Runs at once, without waiting for Release().
  static std::unique_ptr<WindowThread> Pumping(Setup setup) {
    auto thread = std::make_unique<WindowThread>(std::move(setup));
    thread->Release();
    return thread;
  }
  ~WindowThread() {
    Release();
    if (thread_.joinable()) thread_.join();
  }
  void Release() {
    if (!released_) release_.set_value();
    released_ = true;
  }
  // Ends a pumping thread and waits for it.
  void Quit() {
    Release();
    PostThreadMessageW(threadIdValue_, WM_QUIT, 0, 0);
    thread_.join();
  }
  void Join() {
    Release();
    thread_.join();
  }
  HWND Hwnd() const { return hwndValue_; }
  DWORD ThreadId() const { return threadIdValue_; }

 private:
  std::promise<DWORD> threadId_;
  std::promise<HWND> hwnd_;
  std::promise<void> release_;
  bool released_ = false;
  DWORD threadIdValue_ = 0;
  HWND hwndValue_ = nullptr;
  std::thread thread_;
};

// Whether two rectangles have the same corners.
inline bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// Sends `message` to `hwnd` and returns its answer.
inline LRESULT Send(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageW(hwnd, message, wParam, lParam);
}

}  // namespace user32_test
