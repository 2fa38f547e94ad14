// Test records of display_devices.h: every ChangeDisplaySettingsExW call of the process, with
// the priorities its thread ran at, in call order.
#pragma once

#include <string>
#include <vector>

#include "display_types.h"

namespace platform::win32::user32 {

struct DisplaySettingsCall {
  std::u16string device;  // empty: the call that applies every device's registry settings
  DWORD fields = 0;
  POINTL position{0, 0};
  DWORD width = 0, height = 0, bitsPerPixel = 0, frequency = 0;
  DWORD flags = 0;
  int threadPriority = 0;
  DWORD priorityClass = 0;
};

// The calls since the last Take (at most the last 1000), and the record emptied.
std::vector<DisplaySettingsCall> TakeDisplaySettingsCalls();

}  // namespace platform::win32::user32
