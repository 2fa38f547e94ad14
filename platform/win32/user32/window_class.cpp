#include "window_class.h"

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "call_failure.h"
#include "window_station_client.h"

using platform::win32::user32::FailWith;

namespace {

// A class needs a real name and a procedure; extra byte counts cannot be negative.
bool IsUsable(const WNDCLASSEXW& wc) {
  return wc.lpszClassName != nullptr && !IS_INTRESOURCE(wc.lpszClassName) && wc.lpszClassName[0] != 0 &&
         wc.lpfnWndProc != nullptr && wc.cbClsExtra >= 0 && wc.cbWndExtra >= 0;
}

}  // namespace

extern "C" {

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXW) || !IsUsable(*wc)) return FailWith(ERROR_INVALID_PARAMETER, 0);
  USER_CLASS_RECORD record{};
  record.name = platform::win32::user32::ClassNameOf(wc->lpszClassName);
  if (record.name.atom != 0) return FailWith(ERROR_INVALID_PARAMETER, 0);  // a name longer than any atom's
  record.instance = wc->hInstance;
  record.style = wc->style;
  record.classExtra = wc->cbClsExtra;
  record.windowExtra = wc->cbWndExtra;
  record.proc = wc->lpfnWndProc;
  record.background = wc->hbrBackground;
  record.cursor = wc->hCursor;
  ATOM atom = 0;
  NTSTATUS error = NtUserRegisterClass(&record, &atom);
  if (error != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(error));
  return atom;
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (wc == nullptr) return FailWith(ERROR_INVALID_PARAMETER, 0);
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassExW(&ex);
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  USER_CLASS_NAME name = platform::win32::user32::ClassNameOf(className);
  NTSTATUS error = NtUserUnregisterClass(&name, instance);
  return error == ERROR_SUCCESS ? TRUE : FailWith(static_cast<DWORD>(error), 0);
}

INT WINAPI GetClassNameW(HWND hwnd, LPWSTR className, INT maxCount) {
  USER_WINDOW_INFO info{};
  if (!platform::win32::user32::QueryWindow(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  std::u16string name(platform::TextView(info.className, std::size(info.className)));
  if (className == nullptr || maxCount <= 0) return FailWith(ERROR_INSUFFICIENT_BUFFER, 0);
  platform::CopyText(className, static_cast<size_t>(maxCount), name);
  return static_cast<INT>(platform::TextLength(className, static_cast<size_t>(maxCount)));
}
}
