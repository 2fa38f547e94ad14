#include "modal_loop.h"

#include "dialog_navigation.h"
#include "window.h"
#include "window_messages.h"

namespace platform::win32::user32 {

std::vector<HWND> DisableForModal(const std::vector<HWND>& windows) {
  std::vector<HWND> disabled;
  for (HWND hwnd : windows) {
    if (hwnd != nullptr && IsWindowEnabled(hwnd)) {
      EnableWindow(hwnd, FALSE);
      disabled.push_back(hwnd);
    }
  }
  return disabled;
}

void EnableAfterModal(const std::vector<HWND>& disabled) {
  for (HWND hwnd : disabled) EnableWindow(hwnd, TRUE);
}

bool RunModalLoop(HWND modal, const std::function<bool()>& ended) {
  while (!ended()) {
    MSG msg;
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      PostQuitMessage(static_cast<INT>(msg.wParam));
      return false;
    }
    if (!IsWindow(modal) || !IsDialogMessageW(modal, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

}  // namespace platform::win32::user32
