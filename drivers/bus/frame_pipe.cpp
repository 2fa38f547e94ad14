#include "drivers/bus/frame_pipe.h"

#include "drivers/bus/link_interface.h"
#include "drivers/bus/usb_transfer.h"

NTSTATUS SendOnFramePipe(PDEVICE_EXTENSION extension, PVOID buffer, ULONG length) {
  NTSTATUS status = STATUS_SUCCESS;
  const ULONG piece = extension->MaxTransferSize != 0 ? extension->MaxTransferSize : length;
  for (ULONG sent = 0; sent < length && NT_SUCCESS(status); sent += piece) {
    const ULONG size = length - sent < piece ? length - sent : piece;
    status = UsbDoBulkTransfer_2(extension, PipeOut01, static_cast<PUCHAR>(buffer) + sent, size, false);
  }
  if (!NT_SUCCESS(status)) RecordChannelFailure(extension, kFramePipeErrorBit);
  return status;
}
