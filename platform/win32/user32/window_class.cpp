#include "window_class.h"

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "call_failure.h"
#include "window_station.h"

using platform::win32::user32::FailWith;
using platform::win32::user32::Window;
using platform::win32::user32::WindowStation;

namespace {

// A class needs a real name and a procedure; extra byte counts cannot be negative.
bool IsUsable(const WNDCLASSEXW& wc) {
  return wc.lpszClassName != nullptr && !IS_INTRESOURCE(wc.lpszClassName) && wc.lpszClassName[0] != 0 &&
         wc.lpfnWndProc != nullptr && wc.cbClsExtra >= 0 && wc.cbWndExtra >= 0;
}

}  // namespace

extern "C" {

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXW) || !IsUsable(*wc)) return FailWith(ERROR_INVALID_PARAMETER, 0);
  DWORD error = ERROR_SUCCESS;
  ATOM atom = WindowStation::OfComputer().RegisterClass(*wc, &error);
  if (atom == 0) SetLastError(error);
  return atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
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

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  DWORD error = ERROR_SUCCESS;
  if (WindowStation::OfComputer().UnregisterClass(className, instance, &error)) return TRUE;
  return FailWith(error, 0);
}

INT GetClassNameW(HWND hwnd, LPWSTR className, INT maxCount) {
  std::u16string name;
  if (!WindowStation::OfComputer().WithWindow(hwnd, [&](Window& w) { name = w.windowClass->name; })) {
    return FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  }
  if (className == nullptr || maxCount <= 0) return FailWith(ERROR_INSUFFICIENT_BUFFER, 0);
  platform::CopyText(className, static_cast<size_t>(maxCount), name);
  return static_cast<INT>(platform::TextLength(className, static_cast<size_t>(maxCount)));
}
}
