// The data channels "DmaSet0" to "DmaSet3" over the device's eight endpoints. A read takes what
// the host sent on an OUT endpoint, a write feeds an IN endpoint the host reads; each endpoint
// carries one request at a time, moved in chunks through the endpoint's bounce buffer.
//
// Who ends a request: the chunk flow (dispatch, chunk completion) owns a queued request while it
// works on it (Busy). The cancel routine only marks a busy request and stops its running chunk;
// the flow then ends it. When the flow finishes a request whose cancel routine has already been
// taken by a cancel that has not reached the record yet, it leaves the request (not Busy) and
// that cancel routine completes it. Either way exactly one of them takes the request off its
// record and completes it; the library is never called with a record's lock held.
#pragma once

#include "pci_device.h"

// The record of endpoint `address` (0x01..0x04, 0x81..0x84).
PPCI_CHANNEL_RECORD ChannelRecordOf(PDEVICE_EXTENSION extension, UCHAR address);

// AddDevice: the records, their library transfers and bounce buffers. STATUS_INSUFFICIENT_RESOURCES
// when a buffer cannot be had (nothing stays allocated).
NTSTATUS PrepareChannelRecords(PDEVICE_EXTENSION extension);
VOID FreeChannelRecords(PDEVICE_EXTENSION extension);

// The device leaves its working state: every queued request is ended (STATUS_CANCELLED).
VOID CancelChannelRequests(PDEVICE_EXTENSION extension);

NTSTATUS NTAPI DispatchCreate(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI DispatchClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI DispatchRead(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI DispatchWrite(PDEVICE_OBJECT device, PIRP irp);

// Completes `irp` with `status` and `information`.
NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information);
