// The values of GetSystemMetrics: those of Windows 10 at 96 DPI, with the primary monitor's size
// as the station keeps it. The non-client frame of every window is made of these.
#pragma once

#include "user32_types.h"

namespace platform::win32::user32 {

// 0 for an index with no value here.
INT SystemMetric(INT index, SIZE screen);

}  // namespace platform::win32::user32
