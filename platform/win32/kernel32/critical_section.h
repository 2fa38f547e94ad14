// Critical sections: recursive locks owned by one thread at a time, with the x64 layout of
// CRITICAL_SECTION. Leaving a section the calling thread does not own, deleting one that is held,
// and using one that was never initialised are verifier failures (on Windows they corrupt the
// lock or hang).
#pragma once

#include "../../base/windows_types.h"

typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;  // here: the lock's implementation
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

#ifdef _WIN64
static_assert(sizeof(CRITICAL_SECTION) == 40 && offsetof(CRITICAL_SECTION, OwningThread) == 16);
#endif

extern "C" {
VOID WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
VOID WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
VOID WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
VOID WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
}
