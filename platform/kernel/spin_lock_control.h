// The platform's own controls beside the Windows interface of spin_lock.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "spin_lock.h"

namespace platform::kernel {

// Takes and gives back the lock word without touching the IRQL, for routines that guard their
// data with a caller's spin lock at any level (the interlocked list routines, interrupt locks).
// Both report misuse through the verifier; Acquire returns false when it refused.
bool AcquireSpinLockWord(PKSPIN_LOCK lock, const char* what);
bool ReleaseSpinLockWord(PKSPIN_LOCK lock, const char* what);

}  // namespace platform::kernel
