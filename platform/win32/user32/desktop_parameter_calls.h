// The system call of the computer's desktop parameters (desktop_parameters.h), which
// SystemParametersInfoW is built on: it reads them all at once and, when asked, changes one first.
#pragma once

#include "user32_types.h"

typedef struct _USER_DESKTOP_PARAMETERS {
  RECT workArea;
  LONG taskbarHeight;
  ULONG screenSaverActive;
  ULONG screenSaverTimeoutSeconds;
  ULONG screenSaverRunning;
  ULONG wheelScrollLines;
  ULONG wheelScrollChars;
  ULONG mouseHoverTimeMs;
  ULONG mouseHoverSize;
  ULONG menuShowDelayMs;
  ULONG flatMenu;
  ULONG highContrast;
  ULONG dragFullWindows;
  LONG monitorPower;  // the last SC_MONITORPOWER state: -1 on (as at boot), 1 low power, 2 off
} USER_DESKTOP_PARAMETERS;

// A change: the SPI_SET action, its value (uiParam) and, for SPI_SETWORKAREA, the rectangle; or
// USER_DESKTOP_MONITOR_POWER with the SC_MONITORPOWER state as the value.
constexpr UINT USER_DESKTOP_MONITOR_POWER = 0x10000;  // beyond every SPI action

typedef struct _USER_DESKTOP_CHANGE {
  UINT action;
  UINT value;
  RECT rect;
} USER_DESKTOP_CHANGE;

extern "C" {
// `change` (null: none) is applied, then `parameters` gets the values as they are after it.
NTSTATUS NtUserDesktopParameters(const USER_DESKTOP_CHANGE* change, USER_DESKTOP_PARAMETERS* parameters);
}
