#include "tdit_filter_device.h"

#include <cstring>

#include "tdit_device_control.h"
#include "tdit_service_ioctl.h"

using namespace tdit_service;

CTditFilterDevice::CTditFilterDevice(IUnknown* outer) : KQC_Unknown(outer) { InitializeCriticalSection(&m_lock); }

CTditFilterDevice::~CTditFilterDevice() {
  Close();
  DeleteCriticalSection(&m_lock);
}

HRESULT CTditFilterDevice::CreateInstance(ITditDevice** out, IUnknown* outer, ULONG filterMask) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTditFilterDevice(outer), IID_ITditDevice, reinterpret_cast<void**>(out),
                        [filterMask](CTditFilterDevice* device) { return device->Open(filterMask); });
}

HRESULT CTditFilterDevice::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITditDevice)) return GetInterface(static_cast<ITditDevice*>(this), ppv);
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTditFilterDevice::Open(ULONG filterMask) {
  m_device = CreateFileW(u"\\\\.\\tditfltr\\Tandor", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (m_device == INVALID_HANDLE_VALUE) return E_OUTOFMEMORY;
  BYTE version[8] = {};
  if (Control(IOCTL_TDIT_GET_VERSION, nullptr, 0, version, sizeof(version)) != S_OK) {
    Close();
    return E_FAIL;
  }
  m_version = static_cast<ULONG>(version[0]) << 8 | version[1];
  tdit::TditValueRecord mask{1, {}, filterMask};
  if (Control(IOCTL_TDIT_FILTER_ENABLE, &mask, sizeof(mask), &mask, sizeof(mask)) != S_OK) {
    Close();
    return E_FAIL;
  }
  return S_OK;
}

void CTditFilterDevice::Close() {
  if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
  m_device = INVALID_HANDLE_VALUE;
}

HRESULT CTditFilterDevice::GetName(char* buffer, UINT32 length) {
  return tdit::ReadLinkPath(this, IOCTL_TDIT_LINK_PATH, buffer, length);
}

HRESULT CTditFilterDevice::SetName(const char* path) {
  return tdit::WriteLinkPath(this, IOCTL_TDIT_LINK_PATH, path);
}

HRESULT CTditFilterDevice::Control(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength) {
  EnterCriticalSection(&m_lock);
  HRESULT hr = tdit::TditIoControl(m_device, code, in, inLength, out, outLength);
  LeaveCriticalSection(&m_lock);
  return hr;
}
