#include "service_parameters.h"

#include "os_version.h"
#include "registry_proxy.h"

namespace {

constexpr ULONG kServiceTag = TD_POOL_TAG('c', 's', 'v', 'c');
constexpr WCHAR kParameters[] = u"\\Parameters";

PWCHAR savedPath = nullptr;

ULONG Length(PCWSTR text) {
  ULONG length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// "<service key>\Parameters" in a pool buffer, terminated.
PWCHAR ParametersKeyPath() {
  ULONG pathLength = Length(savedPath);
  ULONG bytes = 2 * (pathLength + 10) + 4;
  auto path = static_cast<PWCHAR>(ExAllocatePoolWithTag(PagedPool, bytes, kRegistryTag));
  if (path == nullptr) return nullptr;
  RtlZeroMemory(path, bytes);
  RtlCopyMemory(path, savedPath, pathLength * sizeof(WCHAR));
  RtlCopyMemory(path + pathLength, kParameters, sizeof kParameters);
  return path;
}

NTSTATUS OpenParametersKey(PWCHAR path, bool forWriting, PHANDLE key) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  if (!forWriting) return ZwOpenKey(key, KEY_READ, &attributes);
  return ZwCreateKey(key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr);
}

// The Parameters key of the saved service path, opened for reading or created for writing.
NTSTATUS OpenParameters(PCWSTR name, bool forWriting, PHANDLE key) {
  if (name == nullptr || name[0] == 0) return STATUS_INVALID_PARAMETER;
  if (savedPath == nullptr) return STATUS_UNSUCCESSFUL;
  PWCHAR path = ParametersKeyPath();
  if (path == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = OpenParametersKey(path, forWriting, key);
  ExFreePoolWithTag(path, kRegistryTag);
  return status;
}

}  // namespace

extern "C" NTSTATUS SaveRegistryPath(PDRIVER_OBJECT driver, PCUNICODE_STRING registryPath) {
  if (driver == nullptr || registryPath == nullptr || registryPath->Buffer == nullptr) return STATUS_INVALID_PARAMETER;
  FreeSavedRegistryPath();
  ULONG bytes = registryPath->Length + sizeof(WCHAR);
  savedPath = static_cast<PWCHAR>(ExAllocatePoolWithTag(PagedPool, bytes, kServiceTag));
  if (savedPath == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  RtlZeroMemory(savedPath, bytes);
  RtlCopyMemory(savedPath, registryPath->Buffer, registryPath->Length);
  GetOsVersionCode();
  return STATUS_SUCCESS;
}

extern "C" VOID FreeSavedRegistryPath() {
  if (savedPath != nullptr) ExFreePoolWithTag(savedPath, kServiceTag);
  savedPath = nullptr;
}

extern "C" NTSTATUS ReadParametersValue(PCWSTR name, ULONG size, PVOID variable) {
  if (variable == nullptr || size == 0) return STATUS_INVALID_PARAMETER;
  HANDLE key = nullptr;
  NTSTATUS status = OpenParameters(name, false, &key);
  if (!NT_SUCCESS(status)) return status;
  ULONG length = 0;
  status = RegProxyQueryValue(key, name, variable, size, &length);
  ZwClose(key);
  return status;
}

extern "C" NTSTATUS WriteParametersValue(PCWSTR name, ULONG type, const VOID* data, ULONG size) {
  if (data == nullptr && size != 0) return STATUS_INVALID_PARAMETER;
  HANDLE key = nullptr;
  NTSTATUS status = OpenParameters(name, true, &key);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  status = ZwSetValueKey(key, &valueName, 0, type, const_cast<PVOID>(data), size);
  ZwClose(key);
  return status;
}
