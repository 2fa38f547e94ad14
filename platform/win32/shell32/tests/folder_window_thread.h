// What the folder window's tests share: the window on a thread of its own that has initialised
// OLE and pumps its messages, and the facts of the files it writes.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/ole32/ole_initialize.h"
#include "platform/win32/shell32/desktop_folder_window.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_messages.h"

namespace shell_test {

class FolderWindowThread {
 public:
  FolderWindowThread(const std::u16string& folder, RECT where)
      : thread_(user32_test::WindowThread::Pumping([folder, where] {
          OleInitialize(nullptr);
          return platform::win32::shell32::CreateDesktopFolderWindow(folder, where);
        })) {}
  ~FolderWindowThread() {
    PostMessageW(Hwnd(), WM_CLOSE, 0, 0);
    thread_->Quit();
  }
  HWND Hwnd() const { return thread_->Hwnd(); }

 private:
  std::unique_ptr<user32_test::WindowThread> thread_;
};

inline POINT CentreOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The file's last write time in 100 ns ticks since 1601; 0 when it cannot be read.
inline ULONGLONG WriteTimeOf(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA facts{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts)) return 0;
  return (static_cast<ULONGLONG>(facts.ftLastWriteTime.dwHighDateTime) << 32) | facts.ftLastWriteTime.dwLowDateTime;
}

}  // namespace shell_test
