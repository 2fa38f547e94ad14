// The device contexts of windows (gdi32/device_context.h has what a DC is): GetDC gives a DC
// whose origin is the window's client area, GetWindowDC one whose origin is the window's top-left
// corner, each clipped to what of the window shows (NtUserGetVisibleRegion: within the ancestors'
// client areas, WS_CLIPSIBLINGS and WS_CLIPCHILDREN applied; nothing for a hidden window). A null
// window is the screen. Every DC here is the caller's own until ReleaseDC (EndPaint for
// BeginPaint's): no class or window keeps a DC of its own.
#pragma once

#include "../gdi32/device_context.h"
#include "paint_types.h"

extern "C" {
HDC WINAPI GetDC(HWND hwnd);
HDC WINAPI GetWindowDC(HWND hwnd);
// 1 when the DC was the window's and is released, 0 otherwise.
INT WINAPI ReleaseDC(HWND hwnd, HDC dc);
HWND WINAPI WindowFromDC(HDC dc);
}

namespace platform::win32::user32 {

// What of the window shows, in client (or, with `windowOrigin`, window) coordinates; false (the
// last error set) when `hwnd` is not a window.
bool VisibleRegionOf(HWND hwnd, bool windowOrigin, gdi32::RectRegion* visible);

// A client-area DC of the window clipped to `area` (client coordinates) within what shows.
HDC NewClientDC(HWND hwnd, const gdi32::RectRegion& area);

}  // namespace platform::win32::user32
