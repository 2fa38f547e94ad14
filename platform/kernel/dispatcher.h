// Dispatcher objects and the waits on them.
//
// Every waitable kernel object (event, mutex, timer, thread) begins with a DISPATCHER_HEADER that
// the matching Ke initialisation routine filled in; KeWaitForSingleObject and
// KeWaitForMultipleObjects take a pointer to such an object. Object bodies that the object manager
// keeps (thread objects, named events) are waitable the same way as long as the body starts with a
// header set up here. One process-wide dispatcher lock guards every signal state and wait list;
// a signal satisfies the waiting threads at once, in the order they started waiting.
#pragma once

#include "kernel_types.h"

typedef struct _DISPATCHER_HEADER {
  union {
    struct {
      UCHAR Type;
      UCHAR Signalling;
      UCHAR Size;
      UCHAR Inserted;
    };
    volatile LONG Lock;
  };
  LONG SignalState;
  LIST_ENTRY WaitListHead;
} DISPATCHER_HEADER, *PDISPATCHER_HEADER;

#ifdef _WIN64
static_assert(sizeof(DISPATCHER_HEADER) == 24 && offsetof(DISPATCHER_HEADER, SignalState) == 4 &&
              offsetof(DISPATCHER_HEADER, WaitListHead) == 8);
#endif

// Dispatcher object types, as stored in DISPATCHER_HEADER.Type.
typedef enum _KOBJECTS {
  EventNotificationObject = 0,
  EventSynchronizationObject = 1,
  MutantObject = 2,
  ProcessObject = 3,
  QueueObject = 4,
  SemaphoreObject = 5,
  ThreadObject = 6,
  GateObject = 7,
  TimerNotificationObject = 8,
  TimerSynchronizationObject = 9,
} KOBJECTS;

#define THREAD_WAIT_OBJECTS 3
#define MAXIMUM_WAIT_OBJECTS 64

typedef struct _KWAIT_BLOCK {
  LIST_ENTRY WaitListEntry;
  UCHAR WaitType;
  volatile UCHAR BlockState;
  USHORT WaitKey;
  LONG SpareLong;
  PVOID Thread;
  PVOID Object;
  PVOID SparePtr;
} KWAIT_BLOCK, *PKWAIT_BLOCK;

#ifdef _WIN64
static_assert(sizeof(KWAIT_BLOCK) == 48);
#endif

extern "C" {
NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                     PLARGE_INTEGER Timeout);
NTSTATUS NTAPI KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON WaitReason,
                                        KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Timeout,
                                        PKWAIT_BLOCK WaitBlockArray);
}
