// Work items: a driver's routine run later on a worker thread at PASSIVE_LEVEL. A queued work item
// keeps its device object (and so its driver) alive until the routine has run. Queueing a work
// item that is still queued, freeing one that is queued, and a routine that returns at another
// IRQL are verifier failures.
#pragma once

#include "io_structures.h"

typedef struct _IO_WORKITEM* PIO_WORKITEM;
typedef VOID (NTAPI* PIO_WORKITEM_ROUTINE)(PDEVICE_OBJECT DeviceObject, PVOID Context);

typedef enum _WORK_QUEUE_TYPE {
  CriticalWorkQueue = 0,
  DelayedWorkQueue = 1,
  HyperCriticalWorkQueue = 2,
} WORK_QUEUE_TYPE;

extern "C" {
PIO_WORKITEM NTAPI IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject);
VOID NTAPI IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE QueueType,
                           PVOID Context);
VOID NTAPI IoFreeWorkItem(PIO_WORKITEM IoWorkItem);
}
