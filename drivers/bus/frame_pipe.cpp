#include "drivers/bus/frame_pipe.h"

#include "drivers/bus/link_interface.h"
#include "drivers/bus/usb_transfer.h"

namespace {

bool ReportsDeviceGone(NTSTATUS status) { return status == STATUS_NO_SUCH_DEVICE || status == STATUS_DEVICE_NOT_CONNECTED; }

}  // namespace

NTSTATUS SendOnFramePipe(PDEVICE_EXTENSION extension, PVOID buffer, ULONG length) {
  NTSTATUS status = extension->DeviceGone ? STATUS_INVALID_DEVICE_STATE : STATUS_SUCCESS;
  const ULONG piece = extension->MaxTransferSize != 0 ? extension->MaxTransferSize : length;
  for (ULONG sent = 0; sent < length && NT_SUCCESS(status); sent += piece) {
    const ULONG size = length - sent < piece ? length - sent : piece;
    status = UsbDoBulkTransfer_2(extension, PipeOut01, static_cast<PUCHAR>(buffer) + sent, size, false);
  }
  if (ReportsDeviceGone(status)) extension->DeviceGone = TRUE;
  if (!NT_SUCCESS(status)) RecordChannelFailure(extension, kFramePipeErrorBit);
  return status;
}
