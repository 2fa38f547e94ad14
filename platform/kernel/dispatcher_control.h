// The platform's own controls beside the Windows interface of dispatcher.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <mutex>

#include "dispatcher.h"

namespace platform::kernel {

// The process-wide dispatcher lock: held while a signal state or a wait list changes.
std::unique_lock<std::mutex> LockDispatcher();

void InitializeDispatcherHeader(DISPATCHER_HEADER* header, KOBJECTS type, UCHAR sizeInLongs, LONG signalState);

// After raising `header`'s signal state (dispatcher lock held): satisfies the threads waiting on
// it, in the order they started waiting, as long as the object stays signalled.
void SatisfyWaitersLocked(DISPATCHER_HEADER* header);

// The platform time a wait's time-out names, relative to now, in 100 ns units: a negative
// time-out is relative, a positive one an absolute system time (past ones give 0). Null means
// no time-out (the maximum value).
ULONGLONG TimeoutToRelative100ns(const LARGE_INTEGER* timeout);

}  // namespace platform::kernel
