// Kernel semaphores: a count that each satisfied wait takes one from, up to a limit.
#pragma once

#include "dispatcher.h"

typedef struct _KSEMAPHORE {
  DISPATCHER_HEADER Header;
  LONG Limit;
} KSEMAPHORE, *PKSEMAPHORE, *PRKSEMAPHORE;

#ifdef _WIN64
static_assert(sizeof(KSEMAPHORE) == 32 && offsetof(KSEMAPHORE, Limit) == 24);
#endif

extern "C" {
VOID NTAPI KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit);
// Returns the previous count. Raising the count past the limit is a verifier failure (Windows
// raises an exception) and leaves the count unchanged.
LONG NTAPI KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY Increment, LONG Adjustment, BOOLEAN Wait);
LONG NTAPI KeReadStateSemaphore(PRKSEMAPHORE Semaphore);
}

namespace platform::kernel {
// The release without the verifier: false, with nothing changed, when the limit would be passed.
bool TryReleaseSemaphore(PRKSEMAPHORE semaphore, LONG adjustment, LONG* previous);
}  // namespace platform::kernel
