#include "dialog_items.h"

#include <cstdint>
#include <limits>
#include <string>

#include "../../base/winerror.h"
#include "button_control.h"
#include "call_failure.h"
#include "window.h"
#include "window_messages.h"
#include "window_station_client.h"

namespace platform::win32::user32 {
namespace {

// The decimal number of `text`: spaces, an optional sign, digits, spaces; false for anything else
// or a value that does not fit.
bool ParseDialogInt(const std::u16string& text, bool isSigned, UINT* value) {
  size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  bool negative = false;
  if (isSigned && at < text.size() && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
  std::uint64_t magnitude = 0;
  size_t digits = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, ++digits) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at] - u'0');
    if (magnitude > std::numeric_limits<UINT>::max()) return false;
  }
  while (at < text.size() && text[at] == u' ') ++at;
  if (digits == 0 || at != text.size()) return false;
  std::uint64_t limit = !isSigned ? std::numeric_limits<UINT>::max()
                        : negative ? std::uint64_t{1} << 31
                                   : static_cast<std::uint64_t>(std::numeric_limits<INT>::max());
  if (magnitude > limit) return false;
  *value = negative ? static_cast<UINT>(0u - static_cast<UINT>(magnitude)) : static_cast<UINT>(magnitude);
  return true;
}

std::u16string TextOf(HWND control) {
  INT length = GetWindowTextLengthW(control);
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  INT copied = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied));
  return text;
}

std::u16string DecimalOf(UINT value, bool isSigned) {
  std::string narrow = isSigned ? std::to_string(static_cast<INT>(value)) : std::to_string(value);
  return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace
}  // namespace platform::win32::user32

using namespace platform::win32::user32;

extern "C" {

HWND WINAPI GetDlgItem(HWND dialog, INT id) {
  if (!IsWindowHandle(dialog)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  for (HWND child : ListWindows(UserListChildren, dialog)) {
    if (static_cast<INT>(GetWindowLongPtrW(child, GWLP_ID)) == id) return child;
  }
  return FailWith(ERROR_CONTROL_ID_NOT_FOUND, static_cast<HWND>(nullptr));
}

INT WINAPI GetDlgCtrlID(HWND control) {
  if (!IsWindowHandle(control)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  return static_cast<INT>(GetWindowLongPtrW(control, GWLP_ID));
}

BOOL WINAPI SetDlgItemTextW(HWND dialog, INT id, LPCWSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? SetWindowTextW(control, text) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND dialog, INT id, LPWSTR text, INT maxCount) {
  if (text != nullptr && maxCount > 0) text[0] = 0;
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? static_cast<UINT>(GetWindowTextW(control, text, maxCount)) : 0;
}

BOOL WINAPI SetDlgItemInt(HWND dialog, INT id, UINT value, BOOL isSigned) {
  return SetDlgItemTextW(dialog, id, DecimalOf(value, isSigned != FALSE).c_str());
}

UINT WINAPI GetDlgItemInt(HWND dialog, INT id, BOOL* translated, BOOL isSigned) {
  if (translated != nullptr) *translated = FALSE;
  HWND control = GetDlgItem(dialog, id);
  UINT value = 0;
  if (control == nullptr || !ParseDialogInt(TextOf(control), isSigned != FALSE, &value)) return 0;
  if (translated != nullptr) *translated = TRUE;
  return value;
}

BOOL WINAPI CheckDlgButton(HWND dialog, INT id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return FALSE;
  SendMessageW(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, INT id) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND dialog, INT first, INT last, INT check) {
  if (!IsWindowHandle(dialog)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  for (HWND child : ListWindows(UserListChildren, dialog)) {
    auto id = static_cast<INT>(GetWindowLongPtrW(child, GWLP_ID));
    if (id < first || id > last) continue;
    SendMessageW(child, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

LRESULT WINAPI SendDlgItemMessageW(HWND dialog, INT id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? SendMessageW(control, message, wParam, lParam) : 0;
}
}
