// Selecting the link device's USB configuration at start: the device and configuration
// descriptors, SELECT_CONFIGURATION with every pipe's MaximumTransferSize set to the device's
// MaxTransferSize, the pipe handles by endpoint address and UsbSpeed from pipe 0x01. At stop the
// device is deconfigured again.
#pragma once

#include "bus_device.h"

NTSTATUS ConfigureDevice(PDEVICE_EXTENSION extension);
// SELECT_CONFIGURATION without a descriptor; its status.
NTSTATUS DeconfigureDevice(PDEVICE_EXTENSION extension);
// Frees the pool copies kept from the configuration and forgets the pipe handles.
VOID FreeConfiguration(PDEVICE_EXTENSION extension);
