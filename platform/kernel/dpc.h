// Deferred procedure calls. Queued DPCs run one at a time, in queue order, at DISPATCH_LEVEL: on
// the DPC thread, or on the interrupt's thread whose service routine queued them, once the routine
// has returned (dpc_control.h). A DPC object is in the queue at most once: queueing it again
// before it ran changes nothing and returns FALSE.
#pragma once

#include "kernel_types.h"

struct _KDPC;
typedef VOID NTAPI KDEFERRED_ROUTINE(struct _KDPC* Dpc, PVOID DeferredContext, PVOID SystemArgument1,
                               PVOID SystemArgument2);
typedef KDEFERRED_ROUTINE* PKDEFERRED_ROUTINE;

typedef struct _KDPC {
  union {
    ULONG TargetInfoAsUlong;
    struct {
      UCHAR Type;
      UCHAR Importance;
      volatile USHORT Number;
    };
  };
  SINGLE_LIST_ENTRY DpcListEntry;
  KAFFINITY ProcessorHistory;
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  PVOID volatile DpcData;  // not NULL while the DPC is queued
} KDPC, *PKDPC, *PRKDPC;

#ifdef _WIN64
static_assert(sizeof(KDPC) == 64 && offsetof(KDPC, DeferredRoutine) == 24 && offsetof(KDPC, DpcData) == 56);
#endif

typedef enum _KDPC_IMPORTANCE { LowImportance = 0, MediumImportance = 1, HighImportance = 2 } KDPC_IMPORTANCE;

extern "C" {
VOID NTAPI KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext);
BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
BOOLEAN NTAPI KeRemoveQueueDpc(PRKDPC Dpc);
// Returns once every DPC queued before the call has run.
VOID NTAPI KeFlushQueuedDpcs();
}
