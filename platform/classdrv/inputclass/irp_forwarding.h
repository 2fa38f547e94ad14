// Requests the input drivers send down their stacks and wait for, at PASSIVE_LEVEL: a Plug and Play
// request passed to the device below before the driver acts on the answer, and an internal I/O
// control of their own (the connect and hook requests) with a METHOD_NEITHER input.
#pragma once

#include "../../include/km/wdm.h"

namespace platform::classdrv {

// Passes `irp`'s current stack location to `lower` and waits until the drivers below completed
// it; its status. The request stays the caller's to complete.
NTSTATUS NTAPI ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp);

// Sends the internal I/O control `code` with `input` to `target` and waits for its status.
NTSTATUS SendInternalControlAndWait(PDEVICE_OBJECT target, ULONG code, PVOID input, ULONG inputLength);

}  // namespace platform::classdrv
