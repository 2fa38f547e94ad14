// Starting the bridge: the library's start with the device's resources, the settings, the chip
// checks (enhanced endpoint layout, the function's device id through BUS_INTERFACE_STANDARD), the
// bus scan for the EEPROM's configuration registers, and the device on the USB bus.
#pragma once

#include "pci_device.h"

// {496B8280-6F25-11D0-BEAF-08002BE2092F}
DEFINE_GUID(GUID_BUS_INTERFACE_STANDARD, 0x496B8280, 0x6F25, 0x11D0, 0xBE, 0xAF, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F);

// The StartDevice callback of wdmgeneric. PASSIVE_LEVEL.
NTSTATUS NTAPI StartDevice(PDEVICE_OBJECT device, PCM_PARTIAL_RESOURCE_LIST raw, PCM_PARTIAL_RESOURCE_LIST translated);
// Lets go of the bus interface taken at start.
VOID ReleaseBusInterface(PDEVICE_EXTENSION extension);
