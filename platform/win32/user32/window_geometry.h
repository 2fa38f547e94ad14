// Where windows are: the system metrics, the non-client frame a style gives a window, and the
// window and client rectangles with the mappings between client and screen coordinates.
//
// A window's non-client frame, from the outside in (Windows 10 at 96 DPI):
//   WS_THICKFRAME                      SM_CXSIZEFRAME + SM_CXPADDEDBORDER (8) on every side;
//   else WS_DLGFRAME (part of WS_CAPTION) or WS_EX_DLGMODALFRAME   SM_CXFIXEDFRAME (3);
//   else WS_BORDER                     SM_CXBORDER (1);
//   WS_EX_CLIENTEDGE adds SM_CXEDGE (2), WS_EX_STATICEDGE SM_CXBORDER (1);
//   a caption (WS_CAPTION whole) adds SM_CYCAPTION (23) at the top (SM_CYSMCAPTION for a tool
//   window); a menu bar (AdjustWindowRectEx's bMenu) SM_CYMENU (20).
// A popup without these styles has a client area equal to its window. DefWindowProcW answers
// WM_NCCALCSIZE with this frame (an empty client area at the top-left corner when minimised); a
// window procedure that answers it itself chooses its own client area.
#pragma once

#include "rectangles.h"
#include "user32_types.h"

extern "C" {
INT WINAPI GetSystemMetrics(INT index);
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point);
BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point);
// The offset from `from`'s client coordinates to `to`'s (null: the screen) in its low and high
// words; 0 with the last error set on failure.
INT WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
}

namespace platform::win32::user32 {

// The width of the frame on each side of the window's client area.
struct FrameInsets {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};
FrameInsets FrameOf(DWORD style, DWORD exStyle);

// The client rectangle DefWindowProcW gives a window rectangle (both in the same coordinates).
RECT DefaultClientRect(const RECT& window, DWORD style, DWORD exStyle);

// The rectangle at (x, y) of size cx by cy (negative sizes taken as 0), its far edges held within
// the coordinate range rather than wrapping round.
RECT RectAt(INT x, INT y, INT cx, INT cy);

inline LONG Width(const RECT& r) { return r.right - r.left; }
inline LONG Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace platform::win32::user32
