#include "registry_parameters.h"

namespace {

constexpr ULONG kRegistryTag = TD_POOL_TAG('r', 'e', 'g', 'y');
constexpr WCHAR kParameters[] = u"Parameters";

const UNICODE_STRING* parameterRoot = nullptr;

bool IsEmpty(PCWSTR name) { return name == nullptr || name[0] == 0; }

USHORT TextBytes(PCWSTR text) {
  USHORT length = 0;
  while (text[length] != 0) ++length;
  return static_cast<USHORT>(length * sizeof(WCHAR));
}

// "<root>\<subkey>" in a paged buffer of exactly that many characters; the caller frees Buffer.
NTSTATUS BuildKeyPath(PCWSTR subkey, PUNICODE_STRING path) {
  if (parameterRoot == nullptr || parameterRoot->Buffer == nullptr || parameterRoot->Length == 0)
    return STATUS_UNSUCCESSFUL;
  ULONG bytes = parameterRoot->Length + sizeof(WCHAR) + TextBytes(subkey);
  if (bytes > 0xFFFF) return STATUS_INVALID_PARAMETER;
  auto* buffer = static_cast<PWCHAR>(ExAllocatePoolWithTag(PagedPool, bytes, kRegistryTag));
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  path->Buffer = buffer;
  path->Length = 0;
  path->MaximumLength = static_cast<USHORT>(bytes);
  RtlAppendUnicodeStringToString(path, parameterRoot);
  RtlAppendUnicodeToString(path, u"\\");
  RtlAppendUnicodeToString(path, subkey);
  return STATUS_SUCCESS;
}

NTSTATUS OpenParameterKey(PCWSTR subkey, bool create, PHANDLE key) {
  UNICODE_STRING path{};
  NTSTATUS status = BuildKeyPath(subkey, &path);
  if (!NT_SUCCESS(status)) return status;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  if (create) {
    ULONG disposition = 0;
    status = ZwCreateKey(key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, &disposition);
  } else {
    status = ZwOpenKey(key, KEY_READ, &attributes);
  }
  ExFreePoolWithTag(path.Buffer, kRegistryTag);
  return status;
}

NTSTATUS WriteValue(PCWSTR subkey, PCWSTR name, ULONG size, PVOID buffer) {
  if (IsEmpty(name) || buffer == nullptr || size == 0) return STATUS_INVALID_PARAMETER;
  HANDLE key = nullptr;
  NTSTATUS status = OpenParameterKey(subkey, true, &key);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  status = ZwSetValueKey(key, &valueName, 0, REG_BINARY, buffer, size);
  ZwClose(key);
  return status;
}

// "Parameters\%04lX".
void FormatInstanceSubkey(ULONG instance, WCHAR (&subkey)[sizeof kParameters / sizeof(WCHAR) + 9]) {
  constexpr char kHex[] = "0123456789ABCDEF";
  WCHAR digits[9];
  int count = 0;
  do {
    digits[count++] = static_cast<WCHAR>(kHex[instance & 0xF]);
    instance >>= 4;
  } while (instance != 0);
  while (count < 4) digits[count++] = u'0';
  size_t at = 0;
  for (WCHAR c : kParameters)
    if (c != 0) subkey[at++] = c;
  subkey[at++] = u'\\';
  while (count > 0) subkey[at++] = digits[--count];
  subkey[at] = 0;
}

}  // namespace

extern "C" {

VOID SetParameterRoot(PCUNICODE_STRING root) { parameterRoot = root; }

NTSTATUS ReadParameter(PCWSTR name, ULONG size, PVOID buffer) {
  if (IsEmpty(name) || buffer == nullptr || size == 0) return STATUS_INVALID_PARAMETER;
  HANDLE key = nullptr;
  NTSTATUS status = OpenParameterKey(kParameters, false, &key);
  if (!NT_SUCCESS(status)) return status;
  ULONG infoSize = size + 16;
  auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(ExAllocatePoolWithTag(PagedPool, infoSize, kRegistryTag));
  if (info == nullptr) {
    ZwClose(key);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  ULONG resultLength = 0;
  status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, info, infoSize, &resultLength);
  if (status == STATUS_BUFFER_OVERFLOW || status == STATUS_BUFFER_TOO_SMALL) {
    status = STATUS_SUCCESS;  // longer than the caller's field: nothing is copied
  } else if (NT_SUCCESS(status) && info->DataLength <= size) {
    RtlCopyMemory(buffer, info->Data, info->DataLength);
  }
  ExFreePoolWithTag(info, kRegistryTag);
  ZwClose(key);
  return status;
}

NTSTATUS WriteParameter(PCWSTR name, ULONG size, PVOID buffer) { return WriteValue(kParameters, name, size, buffer); }

NTSTATUS WriteInstanceParameter(ULONG instance, PCWSTR name, ULONG size, PVOID buffer) {
  WCHAR subkey[sizeof kParameters / sizeof(WCHAR) + 9];
  FormatInstanceSubkey(instance, subkey);
  return WriteValue(subkey, name, size, buffer);
}

}  // extern "C"
