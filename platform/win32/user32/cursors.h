// Cursors. The system cursors (IDC_ARROW, IDC_HAND, ...) are shared handles that LoadCursorW
// with no module hands out; a module's cursors (RT_GROUP_CURSOR) and those made from bitmaps are
// icon objects (icons.h, image_loading.h), which DestroyCursor destroys.
//
// Each thread's queue has its cursor (SetCursor / GetCursor; the arrow until set) and a display
// count (ShowCursor: 0 at first, shown while it is not negative). The screen shows the cursor of
// the thread that received mouse input last (or the arrow before any did), visible while that
// thread's count is not negative; GetCursorInfo and ShownCursor (input_injection.h) tell which.
//
// WM_SETCURSOR(hwnd, MAKELPARAM(hit-test code, mouse message)) goes to the window under the
// pointer at each mouse move and button press when the mouse is not captured. DefWindowProcW asks
// the parent first (a child's parent that answers TRUE has set the cursor); then, in the client
// area, sets the class cursor (none: the cursor stays as it is, and the answer is FALSE); on the
// sizing borders the sizing cursors; elsewhere in the frame the arrow.
#pragma once

#include "input_types.h"

extern "C" {
HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR WINAPI SetCursor(HCURSOR cursor);
HCURSOR WINAPI GetCursor();
INT WINAPI ShowCursor(BOOL show);
BOOL WINAPI GetCursorInfo(PCURSORINFO info);
BOOL WINAPI DestroyCursor(HCURSOR cursor);
}

namespace platform::win32::user32 {

// The handle of a system cursor (its IDC_ number); the number of a handle (0: not a system cursor).
constexpr ULONG_PTR kSystemCursorBase = 0x10000;
inline HCURSOR SystemCursor(LPCWSTR idc) {
  return reinterpret_cast<HCURSOR>(kSystemCursorBase + reinterpret_cast<ULONG_PTR>(idc));
}
WORD SystemCursorId(HCURSOR cursor);

}  // namespace platform::win32::user32
