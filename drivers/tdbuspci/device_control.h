// The link I/O controls tdbuspci answers: the bus driver's set with the controller side's
// answers (no display codes, no frame sender) and the controller-only codes, among them the
// bridge's serial EEPROM.
#pragma once

#include "tdbus_ioctl.h"
#include "pci_device.h"

NTSTATUS NTAPI DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp);
