// Data channel 0's OUT pipe (0x01) in link mode 1: the frame sender writes its "TDgt" messages
// there itself, each through PLX_UsbDoDataTransfer (usb_transfer.h): in pieces of at most
// MaxTransferSize bytes within 10 s for the whole message, the pipe recovered after a failed
// piece, nothing more sent once the device was reported gone. A failed or timed-out message sets
// ErrorCode bit 0x2 and saves ErrorCode. PASSIVE_LEVEL.
#pragma once

#include "bus_device.h"

constexpr LONG kFramePipeErrorBit = 0x2;

NTSTATUS SendOnFramePipe(PDEVICE_EXTENSION extension, PVOID buffer, ULONG length);
