// A thread that pumps its windows' messages, as a client's window thread does, and runs the
// test's tasks between them.
#pragma once

#include <windows.h>

#include <functional>
#include <future>
#include <thread>

namespace tdap_test {

constexpr UINT kRunTask = WM_APP + 1;

class WindowThread {
 public:
  WindowThread() {
    std::promise<DWORD> id;
    m_thread = std::thread([&id] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
      id.set_value(GetCurrentThreadId());
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == kRunTask) {
          auto* task = reinterpret_cast<std::function<void()>*>(msg.lParam);
          (*task)();
          delete task;
          continue;
        }
        DispatchMessageW(&msg);
      }
    });
    m_id = id.get_future().get();
  }
  ~WindowThread() {
    PostThreadMessageW(m_id, WM_QUIT, 0, 0);
    m_thread.join();
  }
  void Post(std::function<void()> work) {
    PostThreadMessageW(m_id, kRunTask, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
  }
  template <typename Result>
  Result Run(std::function<Result()> work) {
    std::promise<Result> result;
    Post([&] { result.set_value(work()); });
    return result.get_future().get();
  }
  // The thread's cursor display count.
  int CursorCount() {
    return Run<int>([] {
      const int count = ShowCursor(FALSE) + 1;
      ShowCursor(TRUE);
      return count;
    });
  }

 private:
  std::thread m_thread;
  DWORD m_id = 0;
};

}  // namespace tdap_test
