// Endpoint records: their set-up at start, endpoint 0, binding a configuration's endpoint to a
// physical endpoint and FIFO slot (UDev_EpCreate), halting and clearing, and the data-sequence
// reset. The exports are declared in usbdevcore.h.
#pragma once

#include "library_extension.h"

NTSTATUS SetUpEndpointRecords(PUDEV_LIBRARY lib);
VOID FreeEndpointWorkItems(PUDEV_LIBRARY lib);
// Endpoint 0 and, in the enhanced layout, every record; in the legacy layout the odd ones.
bool RecordInUse(PUDEV_LIBRARY lib, ULONG record);
// Endpoint 0 as construct prepares it: the library's own descriptor, bound to index 0.
VOID PrepareEndpointZero(PUDEV_LIBRARY lib);
// The record of a client endpoint index, NULL when the index names none.
PUDEV_ENDPOINT EndpointOfIndex(PUDEV_LIBRARY lib, ULONG index);
// The record whose descriptor has bEndpointAddress `address` among endpoints 0..EndpointCount.
PUDEV_ENDPOINT EndpointOfAddress(PUDEV_LIBRARY lib, UCHAR address);
// The register set that answers for the record's direction (response, status, interrupt enable).
VOID ResetDataSequence(PUDEV_ENDPOINT ep);
VOID StallEndpoint(PUDEV_ENDPOINT ep);
VOID ClearEndpointStall(PUDEV_ENDPOINT ep);
// The four IN FIFO slots free again, and no endpoint bound: a new configuration starts.
VOID ReleaseEndpointBindings(PUDEV_LIBRARY lib);
