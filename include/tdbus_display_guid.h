// The device interfaces of the virtual displays, for kernel and user mode: one
// GUID_DEVINTERFACE_TDBUS_DISPLAY instance per attached display, and, once the display service
// has associated a display number with the slot, a GUID_DEVINTERFACE_TDBUS_ASSOCIATION instance
// whose Data1 has that number added, through which a kernel display client finds the slot. Both
// instances have the reference string "DISPnn" with the slot number.
#pragma once

#include <guiddef.h>

DEFINE_GUID(GUID_DEVINTERFACE_TDBUS_DISPLAY, 0x55325605, 0x0304, 0x7665, 0x6C, 0x6B, 0x61, 0x72, 0x6F, 0x6E, 0x64,
            0x6F);
DEFINE_GUID(GUID_DEVINTERFACE_TDBUS_ASSOCIATION, 0x61737300, 0x0304, 0x7665, 0x6C, 0x6B, 0x61, 0x72, 0x6F, 0x6E, 0x64,
            0x6F);
