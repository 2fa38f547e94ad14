// The transfer engine's frame: starting a client transfer on an endpoint record, the DPC's
// service of an endpoint, completion with the client's callbacks, and cancellation. The record's
// busy count is its lock: whoever takes it from 0 owns the record until it lets go, and a cancel
// replaces it by a mark that the owner, on letting go, turns into the completion. The exports are
// declared in usbdevcore.h.
#pragma once

#include "library_extension.h"

// From the DPC: an endpoint with a pending cause.
VOID ServiceEndpoint(PUDEV_ENDPOINT ep);
// From the DPC: the host began endpoint 0's status stage.
VOID ServiceEndpointZeroStatusStage(PUDEV_LIBRARY lib);
// Ends the running transfer with `status`; FALSE when none was running.
BOOLEAN CancelEndpointTransfer(PUDEV_ENDPOINT ep, NTSTATUS status);
// Cancels and waits for the completion (NULL time-out: 2 s).
NTSTATUS CancelEndpointTransferAndWait(PUDEV_ENDPOINT ep, NTSTATUS status, PLARGE_INTEGER timeout);
// At stop: every transfer still in flight is ended and waited for.
VOID WaitForEndpointTransfers(PUDEV_LIBRARY lib);
// Starts `transfer` on `ep` as the library's own transfer would be (used for endpoint 0's
// replies); the result is UDev_EpTransfer's.
NTSTATUS StartTransfer(PUDEV_LIBRARY lib, PUDEV_TRANSFER transfer);
