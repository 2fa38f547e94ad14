// The input drivers' settings: values under "Parameters" of the service key the driver was
// started with. The driver saves its registry path at entry (which also computes the OS version
// code) and frees it at unload.
//
// A read copies the smaller of the value's length and the caller's variable, so a missing key or
// value, or a shorter value, leaves the caller's default in what it does not cover. Callers go on
// with their defaults whatever it answers. A write creates the Parameters key when it is missing
// and stores the value with the caller's type. PASSIVE_LEVEL only.
#pragma once

#include <wdm.h>

extern "C" {
NTSTATUS SaveRegistryPath(PDRIVER_OBJECT driver, PCUNICODE_STRING registryPath);
VOID FreeSavedRegistryPath();
NTSTATUS ReadParametersValue(PCWSTR name, ULONG size, PVOID variable);
NTSTATUS WriteParametersValue(PCWSTR name, ULONG type, const VOID* data, ULONG size);
}
