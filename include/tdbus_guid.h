// The link device interface every program opens the channels through, for kernel and user mode.
#pragma once

#include <guiddef.h>

DEFINE_GUID(GUID_DEVINTERFACE_TDBUS, 0x2016ABA7, 0xD140, 0x40C8, 0xA3, 0xF9, 0xC4, 0x37, 0x7E, 0xDA, 0xE1, 0x82);
