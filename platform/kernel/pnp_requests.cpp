#include "pnp_requests.h"

#include "device_object.h"
#include "dispatcher.h"
#include "irp_control.h"
#include "kernel_event.h"
#include "object_manager.h"

namespace platform::kernel::pnp {
namespace {

struct Waiter {
  KEVENT done;
  RequestResult result;
};

void Finish(PIRP irp, PVOID context) {
  auto* waiter = static_cast<Waiter*>(context);
  waiter->result.status = irp->IoStatus.Status;
  waiter->result.information = irp->IoStatus.Information;
  KeSetEvent(&waiter->done, IO_NO_INCREMENT, FALSE);
}

RequestResult Send(PDEVICE_OBJECT device, UCHAR major, UCHAR minor, NTSTATUS initialStatus,
                   const std::function<void(PIO_STACK_LOCATION)>& fill) {
  PDEVICE_OBJECT top = IoGetAttachedDeviceReference(device);
  Waiter waiter;
  KeInitializeEvent(&waiter.done, NotificationEvent, FALSE);
  PIRP irp = AllocateIrpOfIoManager(top->StackSize, Finish, &waiter);
  irp->IoStatus.Status = initialStatus;
  irp->IoStatus.Information = 0;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = major;
  stack->MinorFunction = minor;
  if (fill) fill(stack);
  IoCallDriver(top, irp);
  KeWaitForSingleObject(&waiter.done, Executive, KernelMode, FALSE, nullptr);
  FreeIrpOfIoManager(irp);
  ObfDereferenceObject(top);
  return waiter.result;
}

}  // namespace

RequestResult SendPnpRequest(PDEVICE_OBJECT device, UCHAR minor, const std::function<void(PIO_STACK_LOCATION)>& fill) {
  return Send(device, IRP_MJ_PNP, minor, STATUS_NOT_SUPPORTED, fill);
}

RequestResult SendPowerRequest(PDEVICE_OBJECT device, UCHAR minor, const std::function<void(PIO_STACK_LOCATION)>& fill) {
  return Send(device, IRP_MJ_POWER, minor, STATUS_SUCCESS, fill);
}

}  // namespace platform::kernel::pnp
