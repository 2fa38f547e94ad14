// The popup menus being tracked on the computer, kept in its kernel process: each menu's tree of
// items with their texts and states, for the scripted user to read and choose from
// (testkit/shell_user.h). A tracked menu has a window of its tracking thread; its record goes
// when that window does. A choice reaches the menu loop as a message posted to that window (see
// menu_tracking.h): the positions of the items on the way, or a dismissal.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "menu_calls.h"

namespace platform::win32::user32 {

// What the menu loop takes from its window.
constexpr UINT kMenuChooseMessage = WM_USER + 0x0321;   // wParam the positions, a byte each, lParam how many
constexpr UINT kMenuDismissMessage = WM_USER + 0x0322;  // wParam 0: Esc, 1: a click outside the menu
constexpr size_t kMenuDeepestChoice = sizeof(WPARAM);

struct OpenMenu {
  HWND menuWindow = nullptr;
  HWND owner = nullptr;
  DWORD processId = 0;
  DWORD threadId = 0;
  std::vector<USER_MENU_ITEM> items;
};

class OpenMenuRecords {
 public:
  static OpenMenuRecords& OfComputer();

  // ERROR_INVALID_WINDOW_HANDLE unless `menuWindow` is a window of the calling thread.
  DWORD Open(HWND menuWindow, HWND owner, std::vector<USER_MENU_ITEM> items);
  std::vector<OpenMenu> List();
  // Posts the choice of the item at `positions` (one per level) to the menu's loop.
  std::string Choose(HWND menuWindow, const std::vector<ULONG>& positions);
  std::string Dismiss(HWND menuWindow, bool clickOutside);

 private:
  OpenMenuRecords() = default;
  void PruneLocked();

  std::mutex lock_;
  std::vector<OpenMenu> menus_;
};

}  // namespace platform::win32::user32
