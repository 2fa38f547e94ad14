#include "open_menu_records.h"

#include <algorithm>

#include "../../base/winerror.h"
#include "../../kernel/system_thread.h"
#include "../../kernel/user_process.h"
#include "window_station.h"

namespace platform::win32::user32 {

OpenMenuRecords& OpenMenuRecords::OfComputer() {
  static OpenMenuRecords* records = new OpenMenuRecords;
  return *records;
}

void OpenMenuRecords::PruneLocked() {
  std::erase_if(menus_, [](const OpenMenu& menu) { return !WindowStation::OfComputer().IsWindow(menu.menuWindow); });
}

DWORD OpenMenuRecords::Open(HWND menuWindow, HWND owner, std::vector<USER_MENU_ITEM> items) {
  USER_WINDOW_INFO info{};
  if (WindowStation::OfComputer().Query(menuWindow, &info) != ERROR_SUCCESS) return ERROR_INVALID_WINDOW_HANDLE;
  if (info.processId != static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId())) ||
      info.threadId != static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentThreadId())))
    return ERROR_INVALID_WINDOW_HANDLE;
  for (USER_MENU_ITEM& item : items) item.text[std::size(item.text) - 1] = 0;
  std::lock_guard<std::mutex> guard(lock_);
  PruneLocked();
  auto known = std::find_if(menus_.begin(), menus_.end(), [&](const OpenMenu& m) { return m.menuWindow == menuWindow; });
  if (known == menus_.end()) known = menus_.insert(menus_.end(), OpenMenu{menuWindow, owner, info.processId, info.threadId, {}});
  known->owner = owner;
  known->items = std::move(items);
  return ERROR_SUCCESS;
}

std::vector<OpenMenu> OpenMenuRecords::List() {
  std::lock_guard<std::mutex> guard(lock_);
  PruneLocked();
  return menus_;
}

std::string OpenMenuRecords::Choose(HWND menuWindow, const std::vector<ULONG>& positions) {
  if (positions.empty() || positions.size() > kMenuDeepestChoice) return "a choice is one to eight levels deep";
  WPARAM packed = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (positions[i] > 0xFF) return "an item past position 255 cannot be chosen";
    packed |= static_cast<WPARAM>(positions[i]) << (8 * i);
  }
  if (WindowStation::OfComputer().PostToWindow(menuWindow, kMenuChooseMessage, packed,
                                               static_cast<LPARAM>(positions.size())) != ERROR_SUCCESS)
    return "no such menu is being tracked";
  return {};
}

std::string OpenMenuRecords::Dismiss(HWND menuWindow, bool clickOutside) {
  if (WindowStation::OfComputer().PostToWindow(menuWindow, kMenuDismissMessage, clickOutside ? 1 : 0, 0) !=
      ERROR_SUCCESS)
    return "no such menu is being tracked";
  return {};
}

}  // namespace platform::win32::user32
