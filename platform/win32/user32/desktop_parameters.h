// The computer's desktop parameters: what SystemParametersInfoW reads and sets, kept once for the
// whole computer in its kernel process (every program sees the same values and each other's
// changes). The computer's settings give their starting values (ComputerSettings' [desktop]);
// a change lasts until the computer shuts down.
//
// The work area is the primary screen less a taskbar along its bottom edge, `taskbarHeight` pixels
// high (40 at 96 DPI, as on Windows 10), unless SPI_SETWORKAREA has set one.
#pragma once

#include <mutex>

#include "desktop_parameter_calls.h"
#include "desktop_settings.h"
#include "user32_types.h"

namespace platform::win32::user32 {


class DesktopParameters {
 public:
  static DesktopParameters& OfComputer();

  // Back to `settings`, forgetting every change (the computer boots).
  void Reset(const DesktopSettings& settings);
  // The values now, with the work area of a screen of `screen`.
  USER_DESKTOP_PARAMETERS Read(SIZE screen);
  // Applies one change (USER_DESKTOP_CHANGE); ERROR_INVALID_PARAMETER for a value out of range or
  // an action that sets nothing.
  DWORD Change(const USER_DESKTOP_CHANGE& change, SIZE screen);

 private:
  DesktopParameters() = default;
  RECT WorkAreaLocked(SIZE screen) const;

  std::mutex lock_;
  DesktopSettings settings_;
  bool workAreaSet_ = false;
  RECT workArea_{};
  bool screenSaverRunning_ = false;
  LONG monitorPower_ = -1;
};

}  // namespace platform::win32::user32
