// The platform's own controls beside the Windows interface of file_time.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <cstdint>

#include "file_time.h"

namespace platform {

ULONGLONG FileTimeToUInt64(const FILETIME& fileTime);
FILETIME UInt64ToFileTime(ULONGLONG value);

// Whole seconds since 1970-01-01 UTC; times before 1970 give negative values, rounded down.
FILETIME UnixTimeToFileTime(int64_t unixSeconds);
int64_t FileTimeToUnixTime(const FILETIME& fileTime);

}  // namespace platform
