#include "device_work.h"

#include "io_count.h"

namespace {

struct WORK_CONTEXT {
  PIO_WORKITEM WorkItem;
  BUS_WORK_ROUTINE Routine;
  ULONG_PTR Argument;
};

VOID NTAPI RunDeviceWork(PDEVICE_OBJECT device, PVOID context) {
  auto* work = static_cast<WORK_CONTEXT*>(context);
  PDEVICE_EXTENSION extension = BusExtension(device);
  work->Routine(extension, work->Argument);
  IoFreeWorkItem(work->WorkItem);
  ExFreePoolWithTag(work, kWorkTag);
  IoDecrement(extension);
}

}  // namespace

VOID QueueDeviceWork(PDEVICE_EXTENSION extension, BUS_WORK_ROUTINE routine, ULONG_PTR argument) {
  if (!CanAcceptIoRequests(extension)) return;
  auto* work = static_cast<WORK_CONTEXT*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(WORK_CONTEXT), kWorkTag));
  PIO_WORKITEM item = work != nullptr ? IoAllocateWorkItem(extension->FunctionalDeviceObject) : nullptr;
  if (item == nullptr) {
    if (work != nullptr) ExFreePoolWithTag(work, kWorkTag);
    IoDecrement(extension);
    return;
  }
  work->WorkItem = item;
  work->Routine = routine;
  work->Argument = argument;
  IoQueueWorkItem(item, RunDeviceWork, DelayedWorkQueue, work);
}
