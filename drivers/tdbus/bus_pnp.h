// Plug and Play of the link device: start (configuration, settings, interface), the stop and
// remove queries and their cancellations, stop, surprise removal and removal, capabilities. A
// device that leaves Working cancels the requests that could hold its I/O count for ever (channel
// reads, a pending wait-wake) before it waits for the count.
#pragma once

#include "bus_device.h"

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp);

// Sends the request down with a completion routine that keeps it, and waits; its status.
NTSTATUS ForwardAndWait(PDEVICE_EXTENSION extension, PIRP irp);
// Cancels the channel reads in flight and a pending wait-wake request.
VOID CancelIndefiniteRequests(PDEVICE_EXTENSION extension);
