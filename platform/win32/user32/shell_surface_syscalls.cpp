// The shell surface's system calls as the kernel runs them, on records already in the kernel's
// memory: the desktop parameters, the notification area and the records of message boxes and
// tracked menus.
#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../../kernel/user_process.h"
#include "desktop_parameter_calls.h"
#include "desktop_parameters.h"
#include "message_box_calls.h"
#include "message_box_records.h"
#include "menu_calls.h"
#include "open_menu_records.h"
#include "notification_area.h"
#include "notify_icon_calls.h"
#include "window_station.h"

using platform::win32::user32::DesktopParameters;
using platform::win32::user32::MessageBoxRecords;
using platform::win32::user32::NotificationArea;
using platform::win32::user32::OpenMenuRecords;
using platform::win32::user32::WindowStation;

namespace {

NTSTATUS Result(DWORD error) { return static_cast<NTSTATUS>(error); }

// The longest message box text taken.
constexpr size_t kMessageBoxTextLimit = 32768;

}  // namespace

extern "C" {

NTSTATUS NtUserDesktopParameters(const USER_DESKTOP_CHANGE* change, USER_DESKTOP_PARAMETERS* parameters) {
  if (parameters == nullptr) return Result(ERROR_INVALID_PARAMETER);
  SIZE screen = WindowStation::OfComputer().ScreenSize();
  if (change != nullptr) {
    DWORD error = DesktopParameters::OfComputer().Change(*change, screen);
    if (error != ERROR_SUCCESS) return Result(error);
  }
  *parameters = DesktopParameters::OfComputer().Read(screen);
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserNotifyIcon(DWORD message, const NOTIFYICONDATAW* data) {
  if (data == nullptr) return Result(ERROR_INVALID_PARAMETER);
  DWORD process = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId()));
  return Result(NotificationArea::OfComputer().Apply(message, *data, process));
}

NTSTATUS NtUserOpenMessageBox(HWND box, const USER_MESSAGE_BOX* record, LPCWSTR text) {
  if (record == nullptr) return Result(ERROR_INVALID_PARAMETER);
  std::u16string copy = text == nullptr ? std::u16string() : std::u16string(platform::TextView(text, kMessageBoxTextLimit));
  return Result(MessageBoxRecords::OfComputer().Open(box, *record, std::move(copy)));
}

NTSTATUS NtUserOpenMenu(HWND menuWindow, HWND owner, const USER_MENU_ITEM* items, ULONG count) {
  if (count > USER_MENU_ITEM_LIMIT || (items == nullptr && count != 0)) return Result(ERROR_INVALID_PARAMETER);
  std::vector<USER_MENU_ITEM> copy(items, items + count);
  return Result(OpenMenuRecords::OfComputer().Open(menuWindow, owner, std::move(copy)));
}
}
