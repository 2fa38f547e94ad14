// The icons DefWindowProcW keeps for a window: WM_SETICON(ICON_BIG or ICON_SMALL, icon) answers
// the icon it replaced; WM_GETICON answers ICON_BIG's or ICON_SMALL's, and for ICON_SMALL2 the
// small one or else the big one. They are kept by the window's own process (the one that runs
// its procedure) and forgotten at WM_NCDESTROY; the icons themselves stay the program's to destroy.
#pragma once

#include "user32_types.h"

constexpr WPARAM ICON_SMALL2 = 2;

namespace platform::win32::user32 {

HICON SetWindowIcon(HWND hwnd, WPARAM which, HICON icon);
HICON WindowIcon(HWND hwnd, WPARAM which);
void ForgetWindowIcons(HWND hwnd);

}  // namespace platform::win32::user32
