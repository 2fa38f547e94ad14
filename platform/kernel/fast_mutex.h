// Fast mutexes: not recursive, acquired at up to APC_LEVEL, held at APC_LEVEL.
#pragma once

#include "kernel_event.h"

typedef struct _FAST_MUTEX {
  volatile LONG Count;
  PVOID Owner;
  ULONG Contention;
  KEVENT Event;
  ULONG OldIrql;
} FAST_MUTEX, *PFAST_MUTEX;

#ifdef _WIN64
static_assert(sizeof(FAST_MUTEX) == 56 && offsetof(FAST_MUTEX, Owner) == 8 && offsetof(FAST_MUTEX, Event) == 24 &&
              offsetof(FAST_MUTEX, OldIrql) == 48);
#endif

extern "C" {
VOID NTAPI ExInitializeFastMutex(PFAST_MUTEX FastMutex);
VOID FASTCALL ExAcquireFastMutex(PFAST_MUTEX FastMutex);
VOID FASTCALL ExReleaseFastMutex(PFAST_MUTEX FastMutex);
}
