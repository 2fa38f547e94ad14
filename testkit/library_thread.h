// The library attached on a thread of its own that pumps its window's messages, as a program's
// main thread does; it is detached on that thread too.
#pragma once

#include <future>
#include <thread>

#include "lib/tdftapix/tdft_library.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/kernel32/thread_identity.h"
#include "platform/win32/user32/window_messages.h"

namespace tdft_test {

class LibraryThread {
 public:
  LibraryThread() {
    std::promise<DWORD> id;
    m_thread = std::thread([&id] {
      tdft::AttachLibrary(platform::win32::ProgramModule());
      id.set_value(GetCurrentThreadId());
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      tdft::DetachLibrary();
    });
    m_id = id.get_future().get();
  }
  ~LibraryThread() {
    PostThreadMessageW(m_id, WM_QUIT, 0, 0);
    m_thread.join();
  }

 private:
  std::thread m_thread;
  DWORD m_id = 0;
};

}  // namespace tdft_test
