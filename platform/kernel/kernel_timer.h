// Kernel timers on the platform clock. A timer becomes signalled when it expires and then queues
// its DPC, if it has one; a periodic timer is set again for its next period. Notification timers
// stay signalled until set again; synchronization timers let one waiting thread through.
// Due times are in 100 ns units: negative relative to now, positive an absolute system time.
#pragma once

#include "dispatcher.h"
#include "dpc.h"

typedef enum _TIMER_TYPE { NotificationTimer = 0, SynchronizationTimer = 1 } TIMER_TYPE;

typedef struct _KTIMER {
  DISPATCHER_HEADER Header;
  ULARGE_INTEGER DueTime;  // interrupt time of the next expiry
  LIST_ENTRY TimerListEntry;
  struct _KDPC* Dpc;
  ULONG Processor;
  ULONG Period;  // milliseconds, 0 for a one-shot timer
} KTIMER, *PKTIMER, *PRKTIMER;

#ifdef _WIN64
static_assert(sizeof(KTIMER) == 64 && offsetof(KTIMER, DueTime) == 24 && offsetof(KTIMER, Dpc) == 48 &&
              offsetof(KTIMER, Period) == 60);
#endif

extern "C" {
VOID NTAPI KeInitializeTimer(PKTIMER Timer);
VOID NTAPI KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type);
// Both return TRUE when the timer was already set (it is then set anew).
BOOLEAN NTAPI KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc);
BOOLEAN NTAPI KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc);
// TRUE when the timer was set; a DPC it already queued stays queued.
BOOLEAN NTAPI KeCancelTimer(PKTIMER Timer);
BOOLEAN NTAPI KeReadStateTimer(PKTIMER Timer);
}
