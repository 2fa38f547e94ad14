// Kernel events: notification events stay signalled until cleared; synchronization events let one
// waiting thread through and clear themselves.
#pragma once

#include "dispatcher.h"

typedef enum _EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 } EVENT_TYPE;

typedef struct _KEVENT {
  DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

#ifdef _WIN64
static_assert(sizeof(KEVENT) == 24);
#endif

#define EVENT_INCREMENT 1
#define IO_NO_INCREMENT 0

extern "C" {
VOID NTAPI KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
LONG NTAPI KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
VOID NTAPI KeClearEvent(PRKEVENT Event);
LONG NTAPI KeResetEvent(PRKEVENT Event);
LONG NTAPI KeReadStateEvent(PRKEVENT Event);
}
