#include "desktop_parameters.h"

#include "../../base/winerror.h"
#include "system_parameters.h"

namespace platform::win32::user32 {

DesktopParameters& DesktopParameters::OfComputer() {
  static DesktopParameters* parameters = new DesktopParameters;
  return *parameters;
}

void DesktopParameters::Reset(const DesktopSettings& settings) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_ = settings;
  workAreaSet_ = false;
  workArea_ = RECT{};
  screenSaverRunning_ = false;
  monitorPower_ = -1;
}

RECT DesktopParameters::WorkAreaLocked(SIZE screen) const {
  if (workAreaSet_) return workArea_;
  LONG bottom = screen.cy - settings_.taskbarHeight;
  return RECT{0, 0, screen.cx, bottom > 0 ? bottom : 0};
}

USER_DESKTOP_PARAMETERS DesktopParameters::Read(SIZE screen) {
  std::lock_guard<std::mutex> guard(lock_);
  USER_DESKTOP_PARAMETERS p{};
  p.workArea = WorkAreaLocked(screen);
  p.taskbarHeight = settings_.taskbarHeight;
  p.screenSaverActive = settings_.screenSaverActive;
  p.screenSaverTimeoutSeconds = settings_.screenSaverTimeoutSeconds;
  p.screenSaverRunning = screenSaverRunning_;
  p.wheelScrollLines = settings_.wheelScrollLines;
  p.wheelScrollChars = settings_.wheelScrollChars;
  p.mouseHoverTimeMs = settings_.mouseHoverTimeMs;
  p.mouseHoverSize = settings_.mouseHoverSize;
  p.menuShowDelayMs = settings_.menuShowDelayMs;
  p.flatMenu = settings_.flatMenu;
  p.highContrast = settings_.highContrast;
  p.dragFullWindows = settings_.dragFullWindows;
  p.monitorPower = monitorPower_;
  return p;
}

DWORD DesktopParameters::Change(const USER_DESKTOP_CHANGE& change, SIZE screen) {
  std::lock_guard<std::mutex> guard(lock_);
  const RECT& r = change.rect;
  switch (change.action) {
    case SPI_SETSCREENSAVEACTIVE:
      settings_.screenSaverActive = change.value != 0;
      return ERROR_SUCCESS;
    case SPI_SETSCREENSAVETIMEOUT:
      if (change.value == 0) return ERROR_INVALID_PARAMETER;
      settings_.screenSaverTimeoutSeconds = change.value;
      return ERROR_SUCCESS;
    case SPI_SETSCREENSAVERRUNNING:
      screenSaverRunning_ = change.value != 0;
      return ERROR_SUCCESS;
    case USER_DESKTOP_MONITOR_POWER: {
      LONG state = static_cast<LONG>(change.value);
      if (state != -1 && state != 1 && state != 2) return ERROR_INVALID_PARAMETER;
      monitorPower_ = state;
      return ERROR_SUCCESS;
    }
    case SPI_SETWHEELSCROLLLINES:
      settings_.wheelScrollLines = change.value;
      return ERROR_SUCCESS;
    case SPI_SETMOUSEHOVERTIME:
      // Windows keeps the hover time at 10 ms or more.
      settings_.mouseHoverTimeMs = change.value < 10 ? 10 : change.value;
      return ERROR_SUCCESS;
    case SPI_SETFLATMENU:
      settings_.flatMenu = change.value != 0;
      return ERROR_SUCCESS;
    case SPI_SETWORKAREA:
      // Within the screen and not empty.
      if (r.left < 0 || r.top < 0 || r.right > screen.cx || r.bottom > screen.cy || r.left >= r.right ||
          r.top >= r.bottom)
        return ERROR_INVALID_PARAMETER;
      workArea_ = r;
      workAreaSet_ = true;
      return ERROR_SUCCESS;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

}  // namespace platform::win32::user32
