#include "tdit_device_control.h"

#include <cstring>


namespace tdit {

HRESULT TditIoControl(HANDLE device, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength) {
  if (device == INVALID_HANDLE_VALUE || device == nullptr) return E_FAIL;
  DWORD returned = 0;
  if (DeviceIoControl(device, code, const_cast<void*>(in), inLength, out, outLength, &returned, nullptr)) return S_OK;
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<HRESULT>(error) : E_FAIL;
}

TditLinkPathRecord LinkPathRecord(BYTE set, const char* path) {
  TditLinkPathRecord record{};
  record.set = set;
  if (path != nullptr) {
    std::strncpy(record.path, path, sizeof(record.path) - 1);
  }
  return record;
}

HRESULT ReadLinkPath(ITditDevice* device, ULONG code, char* buffer, UINT32 length) {
  if (buffer == nullptr || length == 0) return E_INVALIDARG;
  TditLinkPathRecord answer = LinkPathRecord(0, nullptr);
  const HRESULT hr = device->Control(code, &answer, sizeof(answer), &answer, sizeof(answer));
  if (hr != S_OK) return hr;
  const size_t text = strnlen(answer.path, sizeof(answer.path));
  const size_t copied = text < length ? text : length - 1;
  std::memcpy(buffer, answer.path, copied);
  buffer[copied] = 0;
  return S_OK;
}

HRESULT WriteLinkPath(ITditDevice* device, ULONG code, const char* path) {
  TditLinkPathRecord record = LinkPathRecord(1, path);
  return device->Control(code, &record, sizeof(record), &record, sizeof(record));
}

}  // namespace tdit
