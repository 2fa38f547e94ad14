// RtlWriteRegistryValue: one value written under a key named by a path, the key's last part created
// when it is missing (its parent must exist).
#pragma once

#include "kernel_types.h"

#define RTL_REGISTRY_ABSOLUTE 0
#define RTL_REGISTRY_SERVICES 1
#define RTL_REGISTRY_CONTROL 2
#define RTL_REGISTRY_WINDOWS_NT 3
#define RTL_REGISTRY_DEVICEMAP 4
#define RTL_REGISTRY_USER 5
#define RTL_REGISTRY_HANDLE 0x40000000
#define RTL_REGISTRY_OPTIONAL 0x80000000

extern "C" {
// RelativeTo: RTL_REGISTRY_ABSOLUTE (Path is a full "\Registry\..." name), RTL_REGISTRY_SERVICES or
// RTL_REGISTRY_CONTROL (Path is below \Registry\Machine\System\CurrentControlSet\Services or
// ...\Control; an empty Path names that key); RTL_REGISTRY_OPTIONAL is ignored. Any other base
// gives STATUS_INVALID_PARAMETER. A null ValueName names the key's default value. PASSIVE_LEVEL.
NTSTATUS NTAPI RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType, PVOID ValueData,
                                     ULONG ValueLength);
}
