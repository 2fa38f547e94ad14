// The class driver's reads: each pending read is held by a ticket, which is what tditdrv queues
// (or the local queue holds). Whoever takes the read off the ticket under the cancel spin lock
// completes it: a delivery or the cancel routine. A ticket tditdrv holds stays its until tditdrv
// hands it back (every queued request comes back through a delivery, at the latest when the
// channel resets), so a read cancelled during a delivery is never touched after it completed.
#pragma once

#include "virtual_hid_device.h"

// Takes over the request and its count, which it gives up when the read completes.
NTSTATUS TditHidRead(TDIT_HID_DEVICE* device, PIRP irp);
// ClientDeliver: one entry (or none) for one read.
NTSTATUS NTAPI TditHidDeliver(PTDIT_CHANNEL channel, PVOID context, PTDIT_DELIVERY_DESCRIPTOR descriptor);
// Completes every locally queued read with STATUS_CANCELLED (the device goes away or sleeps).
VOID TditHidCancelLocalReads(TDIT_HID_DEVICE* device);
// The worker thread: on the worker event it forgets the key prefixes and hands every locally
// queued read a delivery without entry, so that pending release reports go out.
NTSTATUS TditHidStartWorker(TDIT_HID_DEVICE* device);
VOID TditHidStopWorker(TDIT_HID_DEVICE* device);
