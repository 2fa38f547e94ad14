// Requests the I/O manager builds: reads, writes and I/O controls for a system call or for a driver
// (IoBuildDeviceIoControlRequest, IoBuildSynchronousFsdRequest, IoBuildAsynchronousFsdRequest).
//
// The caller's buffers reach the driver by the device's or the control code's buffering method:
//   - buffered (DO_BUFFERED_IO, METHOD_BUFFERED): a system buffer as large as the larger of input
//     and output, holding the input and zero after it; when the request completes without error,
//     IoStatus.Information bytes go back to the caller's output buffer, and never more than its
//     length (a driver that reports more is a verifier failure, and the copy stops at the length);
//   - direct (DO_DIRECT_IO, METHOD_IN_DIRECT, METHOD_OUT_DIRECT): an MDL for the data buffer (the
//     output buffer of an I/O control, whose input is buffered), locked while the request runs;
//   - neither (METHOD_NEITHER, or a device with neither flag): the caller's own addresses.
// A request from user mode whose buffers are not mapped fails with STATUS_ACCESS_VIOLATION.
//
// When the request completes, the I/O manager unlocks and frees its MDLs and system buffer, fills
// the caller's status block, signals the caller's event and frees the IRP.
#pragma once

#include "io_structures.h"
#include "irp.h"

extern "C" {
PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                         ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                         BOOLEAN InternalDeviceIoControl, PKEVENT Event,
                                         PIO_STATUS_BLOCK IoStatusBlock);
PIRP NTAPI IoBuildSynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                        PLARGE_INTEGER StartingOffset, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock);
PIRP NTAPI IoBuildAsynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                         PLARGE_INTEGER StartingOffset, PIO_STATUS_BLOCK IoStatusBlock);
// Passes the current stack location of Irp to DeviceObject and waits (PASSIVE_LEVEL) until the
// drivers below completed it; the request is the caller's again, to complete. TRUE when it was
// forwarded (FALSE: no stack location is left for it).
BOOLEAN NTAPI IoForwardIrpSynchronously(PDEVICE_OBJECT DeviceObject, PIRP Irp);
}
