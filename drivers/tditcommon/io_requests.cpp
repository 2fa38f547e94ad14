#include "io_requests.h"

extern "C" NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

extern "C" VOID SleepMilliseconds(ULONG milliseconds) {
  KEVENT never;
  KeInitializeEvent(&never, NotificationEvent, FALSE);
  LARGE_INTEGER timeout;
  timeout.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
  KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout);
}

extern "C" NTSTATUS SendIoControlSync(PDEVICE_OBJECT target, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                                      ULONG outputLength, BOOLEAN internal, PLARGE_INTEGER timeout) {
  if (target == nullptr) return STATUS_INVALID_PARAMETER;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK io{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, target, input, inputLength, output, outputLength, internal, &done, &io);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  NTSTATUS status = IoCallDriver(target, irp);
  if (status != STATUS_PENDING) return status;
  status = KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, timeout);
  if (status == STATUS_TIMEOUT) {
    IoCancelIrp(irp);
    // The request, its status block and event are ours until it has completed.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return STATUS_CANCELLED;
  }
  return io.Status;
}

extern "C" NTSTATUS QueryDeviceId(PDEVICE_OBJECT target, BUS_QUERY_ID_TYPE idType, PIO_STATUS_BLOCK ioStatus) {
  if (ioStatus == nullptr) return STATUS_INVALID_PARAMETER;
  if (target == nullptr) {
    ioStatus->Status = STATUS_INVALID_PARAMETER;
    return STATUS_INVALID_PARAMETER;
  }
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, target, nullptr, 0, nullptr, &done, ioStatus);
  if (irp == nullptr) {
    ioStatus->Status = STATUS_INSUFFICIENT_RESOURCES;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MinorFunction = IRP_MN_QUERY_ID;
  stack->Parameters.QueryId.IdType = idType;
  NTSTATUS status = IoCallDriver(target, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = ioStatus->Status;
  }
  return status;
}
