// The driver's settings, read from the service key's "Parameters" at every start (a value that
// is missing or longer than its field keeps the default), and the values the start writes to
// instance 0.
#pragma once

#include "bus_device.h"

// "Legacy" and "DriverModel".
VOID ReadStartSettings(PDEVICE_EXTENSION extension);
// The JPEG and throughput settings (Quality above 100 is taken as 100); writes "UsbSpeed" and a
// zero "ErrorCode".
VOID LoadDeviceSettings(PDEVICE_EXTENSION extension);
