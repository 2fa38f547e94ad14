// Programmed I/O through the endpoint FIFOs: endpoint 0's data and status stages, the OUT reader
// and IN writer of the general-purpose endpoints, and the IN drain that waits for the FIFO to
// empty. Each routine advances the record's transfer as far as the FIFO allows and leaves the
// next step in Continue; a result other than STATUS_PENDING in Status ends the transfer. The
// start routines hand a transfer to DMA when the record uses it.
#pragma once

#include "library_extension.h"

UDEV_ENDPOINT_ROUTINE StartEndpointZeroTransfer;
UDEV_ENDPOINT_ROUTINE StartOutTransfer;
UDEV_ENDPOINT_ROUTINE StartInTransfer;
// The control status stage: ends the status phase and settles the endpoint-0 transfer's result.
UDEV_ENDPOINT_ROUTINE RunEndpointZeroStatusStage;
// Ends the status phase with no transfer to settle.
UDEV_ENDPOINT_ROUTINE EndEndpointZeroStatusPhase;
UDEV_ENDPOINT_ROUTINE ReadOutFifo;
UDEV_ENDPOINT_ROUTINE DrainInFifo;
