#include "registry_gateway.h"

#include "registry_proxy.h"
#include "service_state.h"

namespace {

constexpr ULONG kOpenHandles = 32;

struct OpenKey {
  PFILE_OBJECT Client;
  HANDLE Key;
};

OpenKey gOpenKeys[kOpenHandles];
KMUTEX gOpenKeysMutex;

VOID LockOpenKeys() { TditLock(&gOpenKeysMutex); }

const WCHAR* const kServedKeys[] = {
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Wisp",
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Wisp\\Pen",
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Wisp\\Pen\\Digimon",
};

BOOLEAN IsServedKey(PCWSTR path) {
  UNICODE_STRING asked;
  RtlInitUnicodeString(&asked, path);
  for (const WCHAR* served : kServedKeys) {
    UNICODE_STRING key;
    RtlInitUnicodeString(&key, served);
    if (RtlEqualUnicodeString(&asked, &key, TRUE)) return TRUE;
  }
  return FALSE;
}

// Whether `bytes` bytes at `text` hold a zero character.
BOOLEAN EndsWithin(const UCHAR* text, ULONG64 bytes) {
  for (ULONG64 i = 0; i + 1 < bytes; i += sizeof(WCHAR)) {
    if (text[i] == 0 && text[i + 1] == 0) return TRUE;
  }
  return FALSE;
}

NTSTATUS RememberKey(PFILE_OBJECT client, HANDLE key) {
  LockOpenKeys();
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  for (OpenKey& open : gOpenKeys) {
    if (open.Key != nullptr) continue;
    open = {client, key};
    status = STATUS_SUCCESS;
    break;
  }
  TditUnlock(&gOpenKeysMutex);
  return status;
}

// The kernel handle a client's handle value names, when that client opened it.
NTSTATUS FindKey(PFILE_OBJECT client, const UCHAR* value, HANDLE* key) {
  ULONG64 handle;
  RtlCopyMemory(&handle, value, sizeof handle);
  LockOpenKeys();
  NTSTATUS status = STATUS_INVALID_HANDLE;
  for (OpenKey& open : gOpenKeys) {
    if (open.Key == nullptr || open.Client != client || reinterpret_cast<ULONG64>(open.Key) != handle) continue;
    *key = open.Key;
    status = STATUS_SUCCESS;
    break;
  }
  TditUnlock(&gOpenKeysMutex);
  return status;
}

NTSTATUS CloseKey(PFILE_OBJECT client, const UCHAR* value) {
  ULONG64 handle;
  RtlCopyMemory(&handle, value, sizeof handle);
  LockOpenKeys();
  HANDLE key = nullptr;
  for (OpenKey& open : gOpenKeys) {
    if (open.Key == nullptr || open.Client != client || reinterpret_cast<ULONG64>(open.Key) != handle) continue;
    key = open.Key;
    open = {};
    break;
  }
  TditUnlock(&gOpenKeysMutex);
  return key == nullptr ? STATUS_INVALID_HANDLE : RegProxyCloseKey(key);
}

NTSTATUS OpenServedKey(PFILE_OBJECT client, ULONG code, PUCHAR buffer, ULONG inputLength, ULONG outputLength,
                       ULONG_PTR* information) {
  if (inputLength < 16 || outputLength < 16) return STATUS_BUFFER_TOO_SMALL;
  ULONG nameLength, options;
  RtlCopyMemory(&nameLength, buffer + 8, sizeof nameLength);
  RtlCopyMemory(&options, buffer + 12, sizeof options);
  if (nameLength == 0) return STATUS_INVALID_PARAMETER;
  if (16 + static_cast<ULONG64>(nameLength) > inputLength) return STATUS_BUFFER_TOO_SMALL;
  if (!EndsWithin(buffer + 16, nameLength)) return STATUS_INVALID_PARAMETER;
  auto path = reinterpret_cast<PCWSTR>(buffer + 16);
  if (!IsServedKey(path)) return STATUS_ACCESS_DENIED;
  HANDLE key = nullptr;
  NTSTATUS status = code == IOCTL_TDIT_REG_CREATE_KEY ? RegProxyCreateKey(path, &key) : RegProxyOpenKey(path, options, &key);
  if (!NT_SUCCESS(status)) return status;
  status = RememberKey(client, key);
  if (!NT_SUCCESS(status)) {
    RegProxyCloseKey(key);
    return status;
  }
  ULONG64 handle = reinterpret_cast<ULONG64>(key);
  RtlCopyMemory(buffer, &handle, sizeof handle);
  *information = outputLength;
  return STATUS_SUCCESS;
}

NTSTATUS EnumValue(HANDLE key, PUCHAR buffer, ULONG inputLength, ULONG outputLength, ULONG_PTR* information) {
  if (inputLength < 24 || outputLength < 24) return STATUS_BUFFER_TOO_SMALL;
  ULONG index, nameLength, nameBufferSize;
  RtlCopyMemory(&index, buffer + 8, sizeof index);
  RtlCopyMemory(&nameLength, buffer + 16, sizeof nameLength);
  RtlCopyMemory(&nameBufferSize, buffer + 20, sizeof nameBufferSize);
  if (24 + static_cast<ULONG64>(nameBufferSize) + nameLength > outputLength) return STATUS_BUFFER_TOO_SMALL;
  ULONG type = 0, length = 0;
  NTSTATUS status = RegProxyEnumValue(key, index, &type, reinterpret_cast<PWCHAR>(buffer + 24), nameBufferSize, &length);
  if (!NT_SUCCESS(status)) return status;
  RtlCopyMemory(buffer + 12, &type, sizeof type);
  RtlCopyMemory(buffer + 16, &length, sizeof length);
  *information = outputLength;
  return STATUS_SUCCESS;
}

NTSTATUS QueryValue(HANDLE key, PUCHAR buffer, ULONG inputLength, ULONG outputLength, ULONG_PTR* information) {
  if (inputLength < 20) return STATUS_BUFFER_TOO_SMALL;
  ULONG nameArea, dataBufferSize;
  RtlCopyMemory(&nameArea, buffer + 8, sizeof nameArea);
  RtlCopyMemory(&dataBufferSize, buffer + 16, sizeof dataBufferSize);
  if (nameArea == 0) return STATUS_INVALID_PARAMETER;
  ULONG64 needed = 20 + static_cast<ULONG64>(nameArea) + dataBufferSize;
  if (needed > inputLength || needed > outputLength) return STATUS_BUFFER_TOO_SMALL;
  if (!EndsWithin(buffer + 20, nameArea)) return STATUS_INVALID_PARAMETER;
  ULONG dataLength = 0;
  NTSTATUS status = RegProxyQueryValue(key, reinterpret_cast<PCWSTR>(buffer + 20), buffer + 20 + nameArea,
                                       dataBufferSize, &dataLength);
  if (!NT_SUCCESS(status)) return status;
  RtlCopyMemory(buffer + 12, &dataLength, sizeof dataLength);
  *information = outputLength;
  return STATUS_SUCCESS;
}

NTSTATUS SetValue(HANDLE key, PUCHAR buffer, ULONG inputLength) {
  if (inputLength < 20) return STATUS_BUFFER_TOO_SMALL;
  ULONG type, nameArea, dataSize;
  RtlCopyMemory(&type, buffer + 8, sizeof type);
  RtlCopyMemory(&nameArea, buffer + 12, sizeof nameArea);
  RtlCopyMemory(&dataSize, buffer + 16, sizeof dataSize);
  if (nameArea == 0) return STATUS_INVALID_PARAMETER;
  if (20 + static_cast<ULONG64>(nameArea) + dataSize > inputLength) return STATUS_BUFFER_TOO_SMALL;
  if (!EndsWithin(buffer + 20, nameArea)) return STATUS_INVALID_PARAMETER;
  return RegProxySetValue(key, reinterpret_cast<PCWSTR>(buffer + 20), type, buffer + 20 + nameArea, dataSize);
}

}  // namespace

VOID TditInitializeRegistryGateway() {
  RtlZeroMemory(gOpenKeys, sizeof gOpenKeys);
  KeInitializeMutex(&gOpenKeysMutex, 0);
}

NTSTATUS TditRegistryRequest(PFILE_OBJECT client, ULONG code, PUCHAR buffer, ULONG inputLength, ULONG outputLength,
                             ULONG_PTR* information) {
  *information = 0;
  if (code == IOCTL_TDIT_REG_CREATE_KEY || code == IOCTL_TDIT_REG_OPEN_KEY) {
    return OpenServedKey(client, code, buffer, inputLength, outputLength, information);
  }
  if (inputLength < 8) return STATUS_BUFFER_TOO_SMALL;
  if (code == IOCTL_TDIT_REG_CLOSE_KEY) return CloseKey(client, buffer);
  HANDLE key = nullptr;
  NTSTATUS status = FindKey(client, buffer, &key);
  if (!NT_SUCCESS(status)) return status;
  switch (code) {
    case IOCTL_TDIT_REG_FLUSH_KEY: return RegProxyFlushKey(key);
    case IOCTL_TDIT_REG_ENUM_VALUE: return EnumValue(key, buffer, inputLength, outputLength, information);
    case IOCTL_TDIT_REG_QUERY_VALUE: return QueryValue(key, buffer, inputLength, outputLength, information);
    case IOCTL_TDIT_REG_SET_VALUE: return SetValue(key, buffer, inputLength);
    default: return STATUS_NOT_SUPPORTED;
  }
}

VOID TditCloseRegistryHandlesOf(PFILE_OBJECT client) {
  LockOpenKeys();
  for (OpenKey& open : gOpenKeys) {
    if (open.Key == nullptr || open.Client != client) continue;
    RegProxyCloseKey(open.Key);
    open = {};
  }
  TditUnlock(&gOpenKeysMutex);
}
