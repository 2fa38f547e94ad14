// Data channel 0's OUT pipe (0x01) in link mode 1: the frame sender writes its "TDgt" messages
// there itself. A message of any length goes out in pieces of at most MaxTransferSize bytes; a
// failed piece ends the message, sets ErrorCode bit 0x2 and saves ErrorCode. A failure that says
// the device has gone sets DeviceGone, and from then on nothing more is sent (the result is
// STATUS_INVALID_DEVICE_STATE). PASSIVE_LEVEL.
#pragma once

#include "drivers/bus/bus_device.h"

constexpr LONG kFramePipeErrorBit = 0x2;

NTSTATUS SendOnFramePipe(PDEVICE_EXTENSION extension, PVOID buffer, ULONG length);
