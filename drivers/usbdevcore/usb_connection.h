// The device's place on the bus: construct and deconstruct (chip's USB side reset, link-layer
// settings, the client's descriptor set and its string descriptors), enable and disable (the
// pull-up, with the reconnect guard after a disconnect), and the configuration state that every
// reset, detach and disable drops. The exports are declared in usbdevcore.h.
#pragma once

#include "library_extension.h"

// Ends every endpoint transfer with STATUS_PORT_DISCONNECTED and forgets the configuration and the
// speed-dependent choices; the next SETUP chooses them again.
VOID ResetConfigurationState(PUDEV_LIBRARY lib);
// Resets the four general-purpose endpoints' registers and their DMA channels.
VOID ResetGeneralEndpoints(PUDEV_LIBRARY lib);
// Stop of a chip that has gone from the bus: the device is ended without touching the chip.
VOID EndDeviceWithoutChip(PUDEV_LIBRARY lib);
// Reports `event` through the descriptor set's callback.
NTSTATUS ReportEvent(PUDEV_LIBRARY lib, ULONG event);
