#include "registry_proxy.h"

namespace {

BOOLEAN IsEmpty(PCWSTR text) { return text == nullptr || text[0] == 0; }
ULONG Smaller(ULONG a, ULONG b) { return a < b ? a : b; }

// What user mode needs of the keys it reaches through the proxy: their values read and set, and
// subkeys made; never their deletion or their security.
constexpr ACCESS_MASK kProxyAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

NTSTATUS OpenOrCreate(PCWSTR path, PHANDLE key, BOOLEAN create) {
  if (IsEmpty(path) || key == nullptr) return STATUS_INVALID_PARAMETER;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_OPENIF | OBJ_KERNEL_HANDLE, nullptr,
                             nullptr);
  NTSTATUS status = ZwOpenKey(key, kProxyAccess, &attributes);
  if (NT_SUCCESS(status) || !create) return status;
  return ZwCreateKey(key, kProxyAccess, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr);
}

PVOID AllocateZeroed(ULONG bytes) {
  PVOID buffer = ExAllocatePoolWithTag(PagedPool, bytes, kRegistryTag);
  if (buffer != nullptr) RtlZeroMemory(buffer, bytes);
  return buffer;
}

// The value's partial information in a pool buffer with room for `size` bytes of data, or for all
// of it when it is longer: a short buffer gets the value's length but none of its data.
NTSTATUS QueryPartial(HANDLE key, PCWSTR name, ULONG size, PKEY_VALUE_PARTIAL_INFORMATION* information) {
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  for (;;) {
    ULONG bytes = size + 16, returned = 0;
    *information = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(AllocateZeroed(bytes));
    if (*information == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, *information, bytes, &returned);
    if (status != STATUS_BUFFER_OVERFLOW || (*information)->DataLength <= size) {
      if (NT_SUCCESS(status)) return status;
      ExFreePoolWithTag(*information, kRegistryTag);
      *information = nullptr;
      return status;
    }
    size = (*information)->DataLength;
    ExFreePoolWithTag(*information, kRegistryTag);
  }
}

}  // namespace

extern "C" NTSTATUS RegProxyCreateKey(PCWSTR path, PHANDLE key) { return OpenOrCreate(path, key, TRUE); }

extern "C" NTSTATUS RegProxyOpenKey(PCWSTR path, ULONG options, PHANDLE key) {
  if ((options & REG_PROXY_REFUSED_OPTIONS) != 0) return STATUS_INVALID_PARAMETER;
  return OpenOrCreate(path, key, FALSE);
}

extern "C" NTSTATUS RegProxyCloseKey(HANDLE key) { return key == nullptr ? STATUS_INVALID_PARAMETER : ZwClose(key); }

extern "C" NTSTATUS RegProxyFlushKey(HANDLE key) { return key == nullptr ? STATUS_INVALID_PARAMETER : ZwFlushKey(key); }

extern "C" NTSTATUS RegProxyEnumValue(HANDLE key, ULONG index, PULONG type, PWCHAR name, ULONG nameSize,
                                      PULONG nameLength) {
  if (key == nullptr || type == nullptr || name == nullptr || nameLength == nullptr) return STATUS_INVALID_PARAMETER;
  ULONG needed = 0;
  NTSTATUS status = ZwEnumerateValueKey(key, index, KeyValueBasicInformation, nullptr, 0, &needed);
  if (status == STATUS_NO_MORE_ENTRIES) return status;
  if (needed == 0) return STATUS_UNSUCCESSFUL;
  auto information = static_cast<PKEY_VALUE_BASIC_INFORMATION>(AllocateZeroed(needed));
  if (information == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  status = ZwEnumerateValueKey(key, index, KeyValueBasicInformation, information, needed, &needed);
  if (NT_SUCCESS(status)) {
    *type = information->Type;
    *nameLength = information->NameLength;
    RtlCopyMemory(name, information->Name, Smaller(information->NameLength, nameSize));
  }
  ExFreePoolWithTag(information, kRegistryTag);
  return status;
}

extern "C" NTSTATUS RegProxyQueryValue(HANDLE key, PCWSTR name, PVOID data, ULONG size, PULONG dataLength) {
  if (key == nullptr || IsEmpty(name) || dataLength == nullptr || (data == nullptr && size != 0)) {
    return STATUS_INVALID_PARAMETER;
  }
  PKEY_VALUE_PARTIAL_INFORMATION information = nullptr;
  NTSTATUS status = QueryPartial(key, name, size, &information);
  if (!NT_SUCCESS(status)) return status;
  *dataLength = information->DataLength;
  RtlCopyMemory(data, information->Data, Smaller(information->DataLength, size));
  ExFreePoolWithTag(information, kRegistryTag);
  return STATUS_SUCCESS;
}

extern "C" NTSTATUS RegProxySetValue(HANDLE key, PCWSTR name, ULONG type, PVOID data, ULONG size) {
  if (key == nullptr || IsEmpty(name) || data == nullptr || size == 0) return STATUS_INVALID_PARAMETER;
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  return ZwSetValueKey(key, &valueName, 0, type, data, size);
}
