// The values of GetSystemMetrics: those of Windows 10 at 96 DPI, with the primary monitor's size
// as the station keeps it and the work area of the desktop parameters (desktop_parameters.h):
// SM_CXFULLSCREEN and SM_CYFULLSCREEN are the client area of a window maximised in the work area
// (its width; its height below one caption). The non-client frame of every window is made of these.
#pragma once

#include "user32_types.h"

namespace platform::win32::user32 {

// How the monitors lie: the primary's size, the virtual screen that holds them all, how many
// there are (monitors that duplicate one another count once) and whether all have one colour depth.
struct ScreenLayout {
  SIZE primary{1920, 1080};
  RECT virtualScreen{0, 0, 1920, 1080};
  INT monitors = 1;
  bool sameFormat = true;
  ULONG bitsPerPixel = 32;  // the primary's
};

// 0 for an index with no value here.
INT SystemMetric(INT index, const ScreenLayout& layout, RECT workArea);
// The metrics that stay as they are whatever the monitors and the work area (the frames, scroll
// bars, icons, the mouse's): the value of `index`, or false for one that depends on them or has none.
bool FixedSystemMetric(INT index, INT* value);

}  // namespace platform::win32::user32
