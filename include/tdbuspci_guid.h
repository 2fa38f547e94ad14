// The interface of the link device on the controller side; enabled only while the host has the
// device configured.
#pragma once

#include <guiddef.h>

DEFINE_GUID(GUID_DEVINTERFACE_TDBUSPCI, 0xCF507BAA, 0xC6C8, 0x414F, 0x93, 0x12, 0xA3, 0xE0, 0xC2, 0xC4, 0xD8, 0x58);
