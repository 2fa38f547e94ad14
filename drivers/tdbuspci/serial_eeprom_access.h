// The bridge's serial EEPROM, reached through three PCI configuration registers of the bridge
// function the bus scan found (0x260 control and status, 0x264 data, 0x26C third address byte).
// Accesses are serialised by the device's EepromLock; every poll is bounded. PASSIVE_LEVEL.
#pragma once

#include "pci_device.h"

VOID InitializeEepromAccess(PDEVICE_EXTENSION extension);

// STATUS_UNSUCCESSFUL when no bridge function was found or the EEPROM stays busy,
// STATUS_IO_TIMEOUT when a command never finishes.
NTSTATUS ReadEepromDword(PDEVICE_EXTENSION extension, ULONG address, PULONG value);
NTSTATUS WriteEepromDword(PDEVICE_EXTENSION extension, ULONG address, ULONG value);
