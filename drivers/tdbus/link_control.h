// The link's I/O controls (tdbus_ioctl.h), sent on any handle of the link device. Outside Working
// only IOCTL_TDBUS_QUERY_READY and the two client queries are answered; everything else then fails
// with STATUS_INVALID_DEVICE_STATE. Each control checks its buffer sizes first
// (STATUS_BUFFER_TOO_SMALL), then whether the alternate display model refuses it
// (STATUS_UNSUCCESSFUL), whether a kernel-only control comes from kernel mode
// (STATUS_ACCESS_DENIED) and whether it needs a display channel (STATUS_INVALID_PARAMETER).
// Information never exceeds the caller's output length, and every output byte it covers is
// written. Every request completes at once, in the caller's thread, at PASSIVE_LEVEL.
#pragma once

#include "bus_device.h"

NTSTATUS NTAPI DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp);
