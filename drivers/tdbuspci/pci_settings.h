// tdbuspci's settings: values under the service key's "Parameters" (read with the link drivers'
// shared ReadParameter) and the diagnostics it records under instance 0 ("Parameters\0000").
#pragma once

#include "pci_device.h"

constexpr UCHAR kDefaultInterruptInterval = 4;

// Reads "DriverModel", "BrandID" and "InterruptInterval" into the extension (a missing value, or
// one longer than its field, keeps the current value; an interval outside 1..16 gives the default)
// and copies BrandID to instance 0. PASSIVE_LEVEL.
VOID ReadDriverSettings(PDEVICE_EXTENSION extension);

// A REG_BINARY value of instance 0; STATUS_UNSUCCESSFUL above PASSIVE_LEVEL.
NTSTATUS WriteInstanceValue(PCWSTR name, ULONG size, PVOID data);
