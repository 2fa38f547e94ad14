// The function tables a kernel display client drives a display slot through (what they offer is
// described in tdbus_display_interface.h): table A for primary displays, table B for secondary
// ones.
#pragma once

#include "bus_device.h"

// The interface record for `slot`: table A when `secondaryTable` is FALSE, else table B.
VOID BuildDisplayInterface(PDISPLAY_SLOT slot, BOOLEAN secondaryTable, TDBUS_DISPLAY_INTERFACE* displayInterface);
