// SystemParametersInfoW on the computer's desktop parameters (desktop_parameters.h).
//
// What it reads:
//   SPI_GETWORKAREA             RECT: the screen less the taskbar at its bottom;
//   SPI_GETSCREENSAVEACTIVE, SPI_GETSCREENSAVERRUNNING, SPI_GETFLATMENU, SPI_GETDRAGFULLWINDOWS
//                               BOOL;
//   SPI_GETSCREENSAVETIMEOUT    INT seconds;
//   SPI_GETWHEELSCROLLLINES, SPI_GETWHEELSCROLLCHARS, SPI_GETMOUSEHOVERTIME, SPI_GETMOUSEHOVERWIDTH,
//   SPI_GETMOUSEHOVERHEIGHT, SPI_GETMENUSHOWDELAY, SPI_GETKEYBOARDDELAY
//                               UINT (DWORD);
//   SPI_GETMENUDROPALIGNMENT    BOOL: menus drop left-aligned (FALSE);
//   SPI_GETNONCLIENTMETRICS     NONCLIENTMETRICSW whose cbSize is its size with or without
//                               iPaddedBorderWidth: Windows 10's frame sizes at 96 DPI and its
//                               fonts, Segoe UI 9 pt (height -12) for all five;
//   SPI_GETICONTITLELOGFONT     LOGFONTW (uiParam its size): Segoe UI 9 pt;
//   SPI_GETHIGHCONTRAST         HIGHCONTRASTW whose cbSize is its size: HCF_AVAILABLE, with
//                               HCF_HIGHCONTRASTON when the computer's settings turn it on;
//                               lpszDefaultScheme points at user32's own copy of the scheme's name.
// What it sets (uiParam the value unless said):
//   SPI_SETSCREENSAVEACTIVE, SPI_SETSCREENSAVETIMEOUT (not 0), SPI_SETSCREENSAVERRUNNING (pvParam,
//   when given, a BOOL that gets the value before), SPI_SETWHEELSCROLLLINES, SPI_SETMOUSEHOVERTIME,
//   SPI_SETFLATMENU (pvParam the BOOL), SPI_SETWORKAREA (pvParam a RECT within the screen).
// With SPIF_SENDCHANGE a change is announced: WM_SETTINGCHANGE(action, 0) is posted to every
// top-level window of the computer. SPIF_UPDATEINIFILE is accepted: a change lasts until the
// computer shuts down either way.
// A missing pvParam, a wrong cbSize, a value out of range or an action not listed fail with
// ERROR_INVALID_PARAMETER (FALSE).
#pragma once

#include "../gdi32/logfont.h"
#include "user32_types.h"

constexpr UINT SPI_GETKEYBOARDDELAY = 0x0016;
constexpr UINT SPI_GETSCREENSAVETIMEOUT = 0x000E;
constexpr UINT SPI_SETSCREENSAVETIMEOUT = 0x000F;
constexpr UINT SPI_GETSCREENSAVEACTIVE = 0x0010;
constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;
constexpr UINT SPI_GETMENUDROPALIGNMENT = 0x001B;
constexpr UINT SPI_GETICONTITLELOGFONT = 0x001F;
constexpr UINT SPI_GETDRAGFULLWINDOWS = 0x0026;
constexpr UINT SPI_GETNONCLIENTMETRICS = 0x0029;
constexpr UINT SPI_SETWORKAREA = 0x002F;
constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETHIGHCONTRAST = 0x0042;
constexpr UINT SPI_SETSCREENSAVERRUNNING = 0x0061;
constexpr UINT SPI_GETMOUSEHOVERWIDTH = 0x0062;
constexpr UINT SPI_GETMOUSEHOVERHEIGHT = 0x0064;
constexpr UINT SPI_GETMOUSEHOVERTIME = 0x0066;
constexpr UINT SPI_SETMOUSEHOVERTIME = 0x0067;
constexpr UINT SPI_GETWHEELSCROLLLINES = 0x0068;
constexpr UINT SPI_SETWHEELSCROLLLINES = 0x0069;
constexpr UINT SPI_GETMENUSHOWDELAY = 0x006A;
constexpr UINT SPI_GETWHEELSCROLLCHARS = 0x006C;
constexpr UINT SPI_GETSCREENSAVERRUNNING = 0x0072;
constexpr UINT SPI_GETFLATMENU = 0x1022;
constexpr UINT SPI_SETFLATMENU = 0x1023;

constexpr UINT SPIF_UPDATEINIFILE = 0x0001;
constexpr UINT SPIF_SENDCHANGE = 0x0002;
constexpr UINT SPIF_SENDWININICHANGE = SPIF_SENDCHANGE;

constexpr DWORD HCF_HIGHCONTRASTON = 0x00000001;
constexpr DWORD HCF_AVAILABLE = 0x00000002;

typedef struct tagNONCLIENTMETRICSW {
  UINT cbSize;
  INT iBorderWidth;
  INT iScrollWidth;
  INT iScrollHeight;
  INT iCaptionWidth;
  INT iCaptionHeight;
  LOGFONTW lfCaptionFont;
  INT iSmCaptionWidth;
  INT iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  INT iMenuWidth;
  INT iMenuHeight;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
  INT iPaddedBorderWidth;
} NONCLIENTMETRICSW, *PNONCLIENTMETRICSW, *LPNONCLIENTMETRICSW;

typedef struct tagHIGHCONTRASTW {
  UINT cbSize;
  DWORD dwFlags;
  LPWSTR lpszDefaultScheme;
} HIGHCONTRASTW, *LPHIGHCONTRASTW;

static_assert(sizeof(LOGFONTW) == 92 && offsetof(LOGFONTW, lfFaceName) == 28);
static_assert(sizeof(NONCLIENTMETRICSW) == 504 && offsetof(NONCLIENTMETRICSW, lfSmCaptionFont) == 124 &&
              offsetof(NONCLIENTMETRICSW, lfMessageFont) == 408 && offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth) == 500);
#ifdef _WIN64
static_assert(sizeof(HIGHCONTRASTW) == 16);
#endif

extern "C" {
BOOL WINAPI SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
}

namespace platform::win32::user32 {
// DefWindowProcW's SC_MONITORPOWER: the computer's monitors take `state` (-1 on, 1 low power,
// 2 off); any other value changes nothing. The state is the desktop parameters' monitorPower.
void ApplyMonitorPower(LPARAM state);
}  // namespace platform::win32::user32
