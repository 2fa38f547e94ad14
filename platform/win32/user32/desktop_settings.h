// The starting values of the computer's desktop parameters (desktop_parameters.h), as the
// computer's settings give them ([desktop] in computer_settings.h); the defaults are Windows 10's.
#pragma once

#include "user32_types.h"

namespace platform::win32::user32 {

struct DesktopSettings {
  LONG taskbarHeight = 40;
  bool screenSaverActive = true;
  UINT screenSaverTimeoutSeconds = 600;
  UINT wheelScrollLines = 3;
  UINT wheelScrollChars = 3;
  UINT mouseHoverTimeMs = 400;
  UINT mouseHoverSize = 4;  // the hover rectangle's width and height
  UINT menuShowDelayMs = 400;
  bool flatMenu = true;
  bool highContrast = false;
  bool dragFullWindows = true;
};

}  // namespace platform::win32::user32
