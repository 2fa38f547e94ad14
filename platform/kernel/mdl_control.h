// The platform's own controls beside the Windows interface of mdl.h: what the platform's other
// parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "mdl.h"

namespace platform::kernel {
// True when every page of [address, address + length) is mapped in this process.
bool RangeIsMapped(const void* address, SIZE_T length);
}  // namespace platform::kernel
