// The display devices of the computer in the form Windows had before its display configuration:
// each monitor's output is a GDI display device ("\\.\DISPLAY<n>", or "\\.\DISPLAYV<n>" for a
// mirror device), listed with the monitors it shows ("\\.\DISPLAY<n>\Monitor<i>"), its modes, its
// current and registry settings, and changed device by device.
//
// ChangeDisplaySettingsExW: CDS_UPDATEREGISTRY | CDS_NORESET only writes a device's registry
// settings; ChangeDisplaySettingsExW(NULL, NULL, NULL, 0, NULL) then applies every device's at
// once. CDS_TEST checks and changes nothing. A mode the monitor lacks is DISP_CHANGE_BADMODE; an
// arrangement the monitors cannot take (overlapping, none at (0, 0)) DISP_CHANGE_FAILED.
// Width and height 0 with DM_POSITION detach a device from the desktop.
#pragma once

#include "display_types.h"

extern "C" {
BOOL WINAPI EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW displayDevice, DWORD flags);
BOOL WINAPI EnumDisplaySettingsW(LPCWSTR device, DWORD modeNumber, LPDEVMODEW devMode);
BOOL WINAPI EnumDisplaySettingsExW(LPCWSTR device, DWORD modeNumber, LPDEVMODEW devMode, DWORD flags);
LONG WINAPI ChangeDisplaySettingsExW(LPCWSTR device, LPDEVMODEW devMode, HWND hwnd, DWORD flags, LPVOID lParam);
LONG WINAPI ChangeDisplaySettingsW(LPDEVMODEW devMode, DWORD flags);
}
