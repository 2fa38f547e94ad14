// Kernel mutexes: owned by a thread, which may acquire them again (each acquisition is released
// once); waiting for one is waiting on the dispatcher object.
#pragma once

#include "dispatcher.h"
#include "system_thread.h"

typedef struct _KMUTANT {
  DISPATCHER_HEADER Header;
  LIST_ENTRY MutantListEntry;
  PKTHREAD OwnerThread;
  BOOLEAN Abandoned;
  UCHAR ApcDisable;
} KMUTANT, *PKMUTANT, *PRKMUTANT, KMUTEX, *PKMUTEX, *PRKMUTEX;

#ifdef _WIN64
static_assert(sizeof(KMUTEX) == 56 && offsetof(KMUTEX, OwnerThread) == 40 && offsetof(KMUTEX, Abandoned) == 48);
#endif

#define MUTANT_INCREMENT 1

extern "C" {
VOID NTAPI KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
LONG NTAPI KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);
}
