#include "kernel_control_request.h"

namespace platform::classdrv {

NTSTATUS SendKernelControl(PDEVICE_OBJECT device, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                           ULONG outputLength) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, device, input, inputLength, output, outputLength, FALSE, &done,
                                           &status);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS result = IoCallDriver(device, irp);
  if (result == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    result = status.Status;
  }
  return result;
}

}  // namespace platform::classdrv
