#include "registry_key_syscalls.h"

#include "registry_key_control.h"

using namespace platform::kernel;

extern "C" {

NTSTATUS NTAPI NtOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes) {
  return OpenRegistryKey(UserMode, KeyHandle, DesiredAccess, ObjectAttributes);
}

NTSTATUS NTAPI NtCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                           ULONG TitleIndex, PUNICODE_STRING Class, ULONG CreateOptions, PULONG Disposition) {
  UNREFERENCED_PARAMETER(TitleIndex);
  UNREFERENCED_PARAMETER(Class);
  return CreateRegistryKey(UserMode, KeyHandle, DesiredAccess, ObjectAttributes, CreateOptions, Disposition);
}

NTSTATUS NTAPI NtQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                               KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                               ULONG Length, PULONG ResultLength) {
  return QueryRegistryValue(UserMode, KeyHandle, ValueName, KeyValueInformationClass, KeyValueInformation, Length,
                            ResultLength);
}

NTSTATUS NTAPI NtSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type, PVOID Data,
                             ULONG DataSize) {
  UNREFERENCED_PARAMETER(TitleIndex);
  return SetRegistryValue(UserMode, KeyHandle, ValueName, Type, Data, DataSize);
}

NTSTATUS NTAPI NtDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName) {
  return DeleteRegistryValue(UserMode, KeyHandle, ValueName);
}

NTSTATUS NTAPI NtEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass,
                              PVOID KeyInformation, ULONG Length, PULONG ResultLength) {
  return EnumerateRegistryKey(UserMode, KeyHandle, Index, KeyInformationClass, KeyInformation, Length, ResultLength);
}

NTSTATUS NTAPI NtEnumerateValueKey(HANDLE KeyHandle, ULONG Index, KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                                   PVOID KeyValueInformation, ULONG Length, PULONG ResultLength) {
  return EnumerateRegistryValue(UserMode, KeyHandle, Index, KeyValueInformationClass, KeyValueInformation, Length,
                                ResultLength);
}

NTSTATUS NTAPI NtFlushKey(HANDLE KeyHandle) { return FlushRegistryKey(UserMode, KeyHandle); }

NTSTATUS NTAPI NtDeleteKey(HANDLE KeyHandle) { return DeleteRegistryKey(UserMode, KeyHandle); }

}  // extern "C"
