#include "caret.h"

#include "../../base/winerror.h"
#include "call_failure.h"
#include "input_calls.h"
#include "window.h"
#include "window_station_client.h"

using platform::win32::user32::CaretState;
using platform::win32::user32::FailWith;

namespace {

thread_local CaretState t_caret;

// The caret is gone with its window.
CaretState& Caret() {
  if (t_caret.hwnd != nullptr && !IsWindow(t_caret.hwnd)) t_caret = CaretState{};
  return t_caret;
}

// ShowCaret / HideCaret with a null window mean the caret's own window.
bool Names(HWND hwnd) {
  CaretState& caret = Caret();
  return caret.hwnd != nullptr && (hwnd == nullptr || hwnd == caret.hwnd);
}

}  // namespace

namespace platform::win32::user32 {

CaretState ThreadCaret() { return Caret(); }

}  // namespace platform::win32::user32

extern "C" {

BOOL WINAPI CreateCaret(HWND hwnd, HBITMAP bitmap, INT width, INT height) {
  (void)bitmap;
  if (!platform::win32::user32::IsOwnThread(hwnd)) return FailWith(ERROR_ACCESS_DENIED, FALSE);
  CaretState caret;
  caret.hwnd = hwnd;
  caret.size = SIZE{width > 0 ? width : GetSystemMetrics(SM_CXBORDER), height > 0 ? height : GetSystemMetrics(SM_CYBORDER)};
  caret.hideCount = 1;
  t_caret = caret;
  return TRUE;
}

BOOL WINAPI DestroyCaret() {
  if (Caret().hwnd == nullptr) return FailWith(ERROR_ACCESS_DENIED, FALSE);
  t_caret = CaretState{};
  return TRUE;
}

BOOL WINAPI SetCaretPos(INT x, INT y) {
  if (Caret().hwnd == nullptr) return FailWith(ERROR_ACCESS_DENIED, FALSE);
  t_caret.position = POINT{x, y};
  return TRUE;
}

BOOL WINAPI GetCaretPos(LPPOINT point) {
  if (point == nullptr) return FailWith(ERROR_NOACCESS, FALSE);
  if (Caret().hwnd == nullptr) return FailWith(ERROR_ACCESS_DENIED, FALSE);
  *point = t_caret.position;
  return TRUE;
}

BOOL WINAPI ShowCaret(HWND hwnd) {
  if (!Names(hwnd) || t_caret.hideCount == 0) return FailWith(ERROR_ACCESS_DENIED, FALSE);
  --t_caret.hideCount;
  return TRUE;
}

BOOL WINAPI HideCaret(HWND hwnd) {
  if (!Names(hwnd)) return FailWith(ERROR_ACCESS_DENIED, FALSE);
  ++t_caret.hideCount;
  return TRUE;
}

UINT WINAPI GetCaretBlinkTime() {
  ULONG ms = 530;
  NtUserInputSetting(UserSettingCaretBlinkTime, 0, 0, &ms);
  return ms;
}

BOOL WINAPI SetCaretBlinkTime(UINT ms) {
  ULONG current = 0;
  return NtUserInputSetting(UserSettingCaretBlinkTime, 1, ms, &current) == ERROR_SUCCESS ? TRUE : FALSE;
}
}
