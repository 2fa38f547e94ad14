// The device's pool records: the frame buffers made at AddDevice (kept over a stop, since the next
// start uses them again) and the copies kept from the USB configuration.
#pragma once

#include "bus_device.h"

// Allocates and locks the two frame buffers; STATUS_INSUFFICIENT_RESOURCES (nothing kept) when
// one cannot be allocated. A buffer whose pages cannot be locked stays, unlocked.
NTSTATUS AllocateFrameBuffers(PDEVICE_EXTENSION extension);
// Frees the configuration copies and, with `frameBuffers`, the frame buffers; every pointer freed
// is cleared.
VOID ReleaseDeviceResources(PDEVICE_EXTENSION extension, bool frameBuffers);
