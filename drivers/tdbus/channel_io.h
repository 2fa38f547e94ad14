// Open, close, read and write on the link's channels. Reads and writes move the caller's locked
// pages (direct I/O) through the data channel's pipe in pieces of at most MaxTransferSize bytes,
// each a bulk or interrupt transfer on a partial MDL, chained from the completion routine. A piece
// that moves fewer bytes than asked for does not end the request: the next piece starts right
// after the bytes that arrived, so the caller's buffer is filled without gaps and Information is
// the true byte count. A failed piece ends the request with its status and the bytes moved so far;
// it sets the endpoint's ErrorCode bit and 0x400 (read) or 0x800 (write), saves ErrorCode and,
// for a write while the device is Working, queues a reset of the pipe (when the URB status is a
// USBD error that halted it) and the recovery of the bridge's endpoint.
#pragma once

#include "bus_device.h"

NTSTATUS NTAPI DispatchCreate(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI DispatchClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI DispatchRead(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI DispatchWrite(PDEVICE_OBJECT device, PIRP irp);

// Cancels the channel reads in flight; they can wait for the peer for ever, so a device that
// leaves Working cancels them before it waits for its I/O count. Any IRQL up to DISPATCH_LEVEL.
VOID CancelActiveReads(PDEVICE_EXTENSION extension);
