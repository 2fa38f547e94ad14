// Registry keys as kernel objects: the Zw key services drivers call, over the computer's hive
// (registry_hive.h).
//
// A key is an object of type "Key" (*CmKeyObjectType) reached through a handle. The Zw services
// give kernel handles; the system calls of registry_key_syscalls.h give handles of the calling
// process. ZwClose (NtClose) closes either. Names are full ("\Registry\Machine\...",
// "\Registry\User\...") or relative to the key of ObjectAttributes->RootDirectory, and are
// matched without regard to case whatever the attributes say.
//
// A handle grants what was asked for when it was opened (GENERIC_* mapped to KEY_*,
// MAXIMUM_ALLOWED to KEY_ALL_ACCESS), and each service checks it: reading or enumerating values
// needs KEY_QUERY_VALUE, setting or deleting them KEY_SET_VALUE, enumerating subkeys
// KEY_ENUMERATE_SUB_KEYS, deleting the key DELETE; otherwise STATUS_ACCESS_DENIED. A handle of
// another object type gives STATUS_OBJECT_TYPE_MISMATCH. The keys of \Registry\Machine are
// read-only to user mode under a standard user's token (access_token.h), as HKEY_LOCAL_MACHINE's
// default security makes them on Windows: asking for a right that changes a key is
// STATUS_ACCESS_DENIED, MAXIMUM_ALLOWED grants KEY_READ, and creating a key there is refused
// (opening one that exists is not).
//
// Information buffers follow Windows: a buffer too small for the structure's fixed part gives
// STATUS_BUFFER_TOO_SMALL and nothing written; one that holds the fixed part but not the name or
// data gives STATUS_BUFFER_OVERFLOW with the fixed part filled. *ResultLength always receives the
// size the whole information needs.
//
// Every service must be called at PASSIVE_LEVEL: above it the verifier reports the call and the
// service fails with STATUS_UNSUCCESSFUL. A driver passing a null pointer for an argument the
// service writes to is a verifier failure too (Windows would fault in the kernel).
#pragma once

#include "kernel_types.h"
#include "object_manager.h"
#include "registry_key_information.h"
#include "registry_types.h"
#include "rtl_string.h"

extern "C" {
NTSTATUS NTAPI ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);
// Creates only the last part of the name (a missing parent is STATUS_OBJECT_NAME_NOT_FOUND), or
// opens the key when it exists. Disposition (optional) receives REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY. CreateOptions: REG_OPTION_VOLATILE keeps a new key out of the hive's
// file. TitleIndex and Class are not kept.
NTSTATUS NTAPI ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                           ULONG TitleIndex, PUNICODE_STRING Class, ULONG CreateOptions, PULONG Disposition);
// STATUS_OBJECT_NAME_NOT_FOUND for a missing value; STATUS_INVALID_PARAMETER for another class.
NTSTATUS NTAPI ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                               KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                               ULONG Length, PULONG ResultLength);
// A null or empty ValueName names the key's default value.
NTSTATUS NTAPI ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type, PVOID Data,
                             ULONG DataSize);
NTSTATUS NTAPI ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName);
// Subkeys in case-insensitive name order, KeyBasicInformation only (another class is
// STATUS_INVALID_PARAMETER); STATUS_NO_MORE_ENTRIES past the last one.
NTSTATUS NTAPI ZwEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass,
                              PVOID KeyInformation, ULONG Length, PULONG ResultLength);
// Values in the order they were first set; STATUS_NO_MORE_ENTRIES past the last one.
NTSTATUS NTAPI ZwEnumerateValueKey(HANDLE KeyHandle, ULONG Index, KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                                   PVOID KeyValueInformation, ULONG Length, PULONG ResultLength);
// Writes the hive to its file now.
NTSTATUS NTAPI ZwFlushKey(HANDLE KeyHandle);
// Deletes a key that has no subkeys (STATUS_CANNOT_DELETE otherwise, and for the roots). The
// handle stays open; it and every other handle of the key then give STATUS_KEY_DELETED.
NTSTATUS NTAPI ZwDeleteKey(HANDLE KeyHandle);
}
