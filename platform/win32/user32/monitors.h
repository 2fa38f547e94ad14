// The monitors of the desktop as programs see them: one HMONITOR for each source shown (monitors
// that duplicate each other are one), found by point, rectangle or window, with their rectangles
// and work areas. The primary's work area leaves out the taskbar; the others' is the whole monitor.
#pragma once

#include "display_types.h"

extern "C" {
// `dc` and `clip` limit the monitors to those meeting `clip` (in screen coordinates; a DC is
// taken as the screen's). The procedure returning FALSE stops the enumeration.
BOOL WINAPI EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data);
// Takes a MONITORINFO or a MONITORINFOEXW (then szDevice gets the GDI device name) by cbSize.
BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags);
HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags);
HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags);
}
