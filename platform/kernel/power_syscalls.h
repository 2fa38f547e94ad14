// The power system calls of user mode: event queues through which user mode follows the system's
// sleeps and resumes. user32's WM_POWERBROADCAST is built over them; like the Plug and Play event
// queues (pnp_syscalls.h) they stay few and take fixed-size records, so that the kernel can move
// into a process of its own.
//
// A sleep or hibernation (platform/kernel/power_manager.h) posts PowerEventSleep to every queue
// before the devices are asked, and PowerEventResume once they are back in the working state or one
// of them refused the sleep. The kernel goes on once every queue has answered the event with
// NtAnswerPowerEvent, at most 60 seconds of the platform clock (enough for user32 to wait out a
// window that does not answer either broadcast): a queue that does not answer in time or is closed
// counts as done. An answer only says that user mode has been told; it cannot refuse the sleep. A
// thread that starts a sleep must therefore not be the one that answers its events, nor own windows
// that are to hear of it.
//
// Queues are named by numbers of the calling process (never 0, never reused).
#pragma once

#include "kernel_types.h"
#include "power_structures.h"

typedef enum _POWER_USER_EVENT_KIND {
  PowerEventSleep = 1,   // the system is about to sleep: user32 sends PBT_APMQUERYSUSPEND, PBT_APMSUSPEND
  PowerEventResume = 2,  // the system is working again: PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND
} POWER_USER_EVENT_KIND;

// One event as NtGetPowerEvent hands it out: a fixed-size record, so that it can be copied between
// processes as it is.
typedef struct _POWER_USER_EVENT {
  ULONG Kind;        // POWER_USER_EVENT_KIND
  ULONG Sequence;    // the event's number for NtAnswerPowerEvent
  ULONG SleepState;  // the SYSTEM_POWER_STATE slept in: PowerSystemSleeping1..3 or PowerSystemHibernate
  ULONG Slept;       // PowerEventResume: 1 when the system slept, 0 when a device refused the sleep
} POWER_USER_EVENT, *PPOWER_USER_EVENT;

static_assert(sizeof(POWER_USER_EVENT) == 16);

extern "C" {

NTSTATUS NTAPI NtCreatePowerEventQueue(PULONG Queue);
// Ends the queue: events not taken are dropped, answers it owes are taken as given, and a thread
// waiting in NtGetPowerEvent returns STATUS_INVALID_HANDLE.
NTSTATUS NTAPI NtClosePowerEventQueue(ULONG Queue);
// Takes the oldest event. Timeout: as NtWaitForSingleObject (null waits without limit, a negative
// value is relative in 100 ns units, zero polls); STATUS_TIMEOUT when nothing came.
NTSTATUS NTAPI NtGetPowerEvent(ULONG Queue, PLARGE_INTEGER Timeout, PPOWER_USER_EVENT Event);
// Answers an event (its Sequence). STATUS_NOT_FOUND when the kernel no longer waits for it.
NTSTATUS NTAPI NtAnswerPowerEvent(ULONG Queue, ULONG Sequence);

}  // extern "C"
