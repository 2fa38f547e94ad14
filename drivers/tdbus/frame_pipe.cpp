#include "frame_pipe.h"

#include "link_interface.h"
#include "usb_transfer.h"

NTSTATUS SendOnFramePipe(PDEVICE_EXTENSION extension, PVOID buffer, ULONG length) {
  NTSTATUS status = PLX_UsbDoDataTransfer(extension, PipeOut01, buffer, length, false);
  if (!NT_SUCCESS(status)) RecordChannelFailure(extension, kFramePipeErrorBit);
  return status;
}
