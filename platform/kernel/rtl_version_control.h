// The platform's own controls beside the Windows interface of rtl_version.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "rtl_version.h"

namespace platform::kernel {
// The simulated computer's Windows version (6.1, Windows 7 SP1, until set). Known versions get
// their release build number: 6.1 7601, 6.2 9200, 6.3 9600, 10.0 19045.
void SetWindowsVersion(ULONG major, ULONG minor);
}  // namespace platform::kernel
