// The platform's own controls beside the Windows interface of registry_key.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string_view>

#include "registry_key.h"

namespace platform::kernel {

// What OpenKeyByPath does when keys are missing.
enum class KeyPathCreation {
  kOpenExisting,  // STATUS_OBJECT_NAME_NOT_FOUND
  kCreateLast,    // as ZwCreateKey: the parent must exist
  kCreateAll,     // every missing part (a device's instance key under Enum when it first appears)
};

// Opens (or creates, see KeyPathCreation) the key at the full path `path`
// ("\Registry\Machine\System\CurrentControlSet\Enum\USB\...\Device Parameters") as a kernel
// handle with `desiredAccess`, for kernel code that has a path rather than OBJECT_ATTRIBUTES.
// `disposition` (optional) tells whether the last part was created. New keys are non-volatile.
NTSTATUS OpenKeyByPath(std::u16string_view path, ACCESS_MASK desiredAccess, KeyPathCreation creation,
                       PHANDLE keyHandle, PULONG disposition = nullptr);

// Failure injection for tests: enumerating the subkeys of the key at the full path `path` (any
// letter case) answers `status` for every index from `fromIndex` on, until ClearSubkeyEnumerationFailure.
void FailSubkeyEnumeration(std::u16string_view path, ULONG fromIndex, NTSTATUS status);
void ClearSubkeyEnumerationFailure();

// The services behind both the Zw services and the system calls; `mode` chooses the handle table
// and how a missing pointer is answered (a verifier failure for a driver, STATUS_ACCESS_VIOLATION
// for user mode).
NTSTATUS OpenRegistryKey(KPROCESSOR_MODE mode, PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                         POBJECT_ATTRIBUTES objectAttributes);
NTSTATUS CreateRegistryKey(KPROCESSOR_MODE mode, PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                           POBJECT_ATTRIBUTES objectAttributes, ULONG createOptions, PULONG disposition);
NTSTATUS QueryRegistryValue(KPROCESSOR_MODE mode, HANDLE keyHandle, PUNICODE_STRING valueName,
                            KEY_VALUE_INFORMATION_CLASS informationClass, PVOID information, ULONG length,
                            PULONG resultLength);
NTSTATUS SetRegistryValue(KPROCESSOR_MODE mode, HANDLE keyHandle, PUNICODE_STRING valueName, ULONG type, PVOID data,
                          ULONG dataSize);
NTSTATUS DeleteRegistryValue(KPROCESSOR_MODE mode, HANDLE keyHandle, PUNICODE_STRING valueName);
NTSTATUS EnumerateRegistryKey(KPROCESSOR_MODE mode, HANDLE keyHandle, ULONG index,
                              KEY_INFORMATION_CLASS informationClass, PVOID information, ULONG length,
                              PULONG resultLength);
NTSTATUS EnumerateRegistryValue(KPROCESSOR_MODE mode, HANDLE keyHandle, ULONG index,
                                KEY_VALUE_INFORMATION_CLASS informationClass, PVOID information, ULONG length,
                                PULONG resultLength);
NTSTATUS FlushRegistryKey(KPROCESSOR_MODE mode, HANDLE keyHandle);
NTSTATUS DeleteRegistryKey(KPROCESSOR_MODE mode, HANDLE keyHandle);

}  // namespace platform::kernel
