// Work items: a driver's routine run later on a worker thread at PASSIVE_LEVEL. A queued work item
// keeps its device object (and so its driver) alive until the routine has run. Queueing a work
// item that is still queued, freeing one that is queued, and a routine that returns at another
// IRQL are verifier failures.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/kernel/io_structures.h"

typedef struct _IO_WORKITEM* PIO_WORKITEM;
typedef VOID (*PIO_WORKITEM_ROUTINE)(PDEVICE_OBJECT DeviceObject, PVOID Context);

typedef enum _WORK_QUEUE_TYPE {
  CriticalWorkQueue = 0,
  DelayedWorkQueue = 1,
  HyperCriticalWorkQueue = 2,
} WORK_QUEUE_TYPE;

extern "C" {
PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject);
VOID IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE QueueType,
                     PVOID Context);
VOID IoFreeWorkItem(PIO_WORKITEM IoWorkItem);
}

namespace platform::kernel {

// Runs `work` on a worker thread at PASSIVE_LEVEL: the platform's own deferred work (an object's
// delete work reached at a raised IRQL).
void QueueSystemWork(std::function<void()> work);

namespace testing {

// Holds the drivers' work items queued from now on (the platform's own work goes on), so that a
// test chooses the order they run in. One hold at a time: a second one is a verifier failure and
// holds nothing. Ending a hold with items still held is a verifier failure; they then run in the
// order they were queued.
class ScopedWorkItemHold {
 public:
  ScopedWorkItemHold();
  ~ScopedWorkItemHold();
  ScopedWorkItemHold(const ScopedWorkItemHold&) = delete;
  ScopedWorkItemHold& operator=(const ScopedWorkItemHold&) = delete;

  // The work items waiting for the release.
  size_t Held() const;
  // Ends the hold: the held items run one after another on a worker thread, newest first.
  void ReleaseNewestFirst();

 private:
  bool owner_ = false;
};

}  // namespace testing

}  // namespace platform::kernel
