// Scatter-gather bus-master DMA on the four channels: each channel's adapter and descriptor ring
// (allocated at start), programming a transfer's scatter-gather list into the ring, the chain's
// end for OUT and IN, aborting a running chain, and the bytes a chain moved.
#pragma once

#include "library_extension.h"

// The transfer the endpoint is moving.
inline PUDEV_TRANSFER TransferOf(PUDEV_ENDPOINT ep) { return ep->Transfer; }

NTSTATUS SetUpDmaChannels(PUDEV_LIBRARY lib);
VOID ReleaseDmaChannels(PUDEV_LIBRARY lib);
UDEV_ENDPOINT_ROUTINE StartDmaOut;
UDEV_ENDPOINT_ROUTINE StartDmaIn;
// Completion: the list a DMA transfer obtained goes back to its adapter (a list never obtained is
// never put back).
VOID ReturnScatterGatherList(PUDEV_ENDPOINT ep);
// DPC service: a channel reporting an error or abort is noted for the debugger.
VOID NoteDmaTrouble(PUDEV_ENDPOINT ep);
