// Bringing the library up and down on the chip: the library extension, start (registers mapped,
// interrupt connected, endpoint records and DMA channels prepared) and stop. The exports are
// declared in usbdevcore.h.
#pragma once

#include <wdm.h>

#include "library_extension.h"

// The client's DPC routine: the device object's DPC calls the library's DPC with the extension.
IO_DPC_ROUTINE RunLibraryDpc;
