#include "irp_forwarding.h"

namespace platform::classdrv {

NTSTATUS NTAPI ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp) {
  if (!IoForwardIrpSynchronously(lower, irp)) return STATUS_INVALID_DEVICE_REQUEST;
  return irp->IoStatus.Status;
}

NTSTATUS SendInternalControlAndWait(PDEVICE_OBJECT target, ULONG code, PVOID input, ULONG inputLength) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, target, input, inputLength, nullptr, 0, TRUE, &done, &status);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  if (IoCallDriver(target, irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return status.Status;
}

}  // namespace platform::classdrv
