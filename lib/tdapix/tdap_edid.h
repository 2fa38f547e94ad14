// The EDID a monitor is announced with: the monitor's own registry EDID (1.3 or older) with every
// display range limits descriptor rewritten to the link's limits, or else a synthetic E-EDID 1.3
// base block built from the monitor's mode list, its name and its serial text.
#pragma once

#include <windows.h>

#include "tdbus_ioctl.h"

namespace tdap {

constexpr ULONG kEdidBlockSize = 128;

// At least 128 bytes, the fixed header, version 1.3 or older. The checksum is not tested.
bool IsUsableRegistryEdid(const BYTE* edid, ULONG length);

// Replaces every range limits descriptor of the base block by the link's limits and, when one was
// replaced, writes the block's checksum again. True when one was replaced.
bool RewriteRangeLimits(BYTE* edid);

// Zeroes `size` bytes (at least 128) and writes a base block for the ascending 32-bit `modes`:
// the largest mode whose detailed timing fits is the preferred one, the modes below it go into
// the established and standard timings. `name` and `serial` (ASCII, may be null) fill the
// monitor name and serial text descriptors.
void BuildSyntheticEdid(BYTE* buffer, ULONG size, const TDBUS_DISPLAY_MODE* modes, ULONG count, const char* name,
                        const char* serial);

// The two's complement of the sum of bytes 0 to 126.
BYTE EdidChecksum(const BYTE* block);

}  // namespace tdap
