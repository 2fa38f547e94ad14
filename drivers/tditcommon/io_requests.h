// Requests the input drivers build and send themselves, at PASSIVE_LEVEL: completing an IRP,
// sleeping, one synchronous I/O control to another driver's device, and one PnP ID query.
#pragma once

#include <wdm.h>

extern "C" {

NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information);
// Always waits the whole time.
VOID SleepMilliseconds(ULONG milliseconds);
// Sends the I/O control and waits for it. With `timeout` (relative, in 100-ns units) an expired
// wait cancels the request and answers STATUS_CANCELLED once the request has really completed.
NTSTATUS SendIoControlSync(PDEVICE_OBJECT target, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                           ULONG outputLength, BOOLEAN internal, PLARGE_INTEGER timeout);
// IRP_MN_QUERY_ID of `idType`; on success the status block's Information is a pool string the
// caller frees.
NTSTATUS QueryDeviceId(PDEVICE_OBJECT target, BUS_QUERY_ID_TYPE idType, PIO_STATUS_BLOCK ioStatus);
}
