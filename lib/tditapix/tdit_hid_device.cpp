#include "tdit_hid_device.h"

#include <setupapi.h>
#include <strsafe.h>

#include <cstring>
#include <vector>

#include "tdit_device_control.h"
#include "tdit_library.h"

namespace {

constexpr ULONG kReportBytes = 1 + kTditFeatureDataBytes;

bool IsVendorCollection(const tdit::TditHidApi& api, const WCHAR* devicePath) {
  HANDLE device = CreateFileW(devicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  bool accepted = false;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(attributes);
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (api.getAttributes(device, &attributes) && api.getPreparsedData(device, &preparsed)) {
    HIDP_CAPS caps{};
    accepted = api.getCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS && attributes.VendorID == 0x4454 &&
               attributes.ProductID == 0x5449 && attributes.VersionNumber == 0x0101 && caps.UsagePage == 0xFF20 &&
               caps.Usage == 1 && caps.InputReportByteLength == 0 && caps.OutputReportByteLength == 0 &&
               caps.FeatureReportByteLength == kReportBytes;
  }
  if (preparsed != nullptr) api.freePreparsedData(preparsed);
  CloseHandle(device);
  return accepted;
}

}  // namespace

HRESULT TditFindVendorCollection(const GUID* hidClass, WCHAR* path, size_t pathChars) {
  if (hidClass == nullptr || path == nullptr || pathChars == 0) return E_INVALIDARG;
  path[0] = 0;
  const tdit::TditHidApi api = tdit::HidApi();
  HDEVINFO set = SetupDiGetClassDevsW(hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return E_FAIL;
  HRESULT hr = E_FAIL;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, hidClass, index, &data)) {
      hr = GetLastError() == ERROR_NO_MORE_ITEMS ? S_OK : E_FAIL;
      break;
    }
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<BYTE> buffer(size);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr)) continue;
    if (IsVendorCollection(api, detail->DevicePath)) {
      StringCchPrintfW(path, pathChars, u"%s\\Tandor", detail->DevicePath);
      hr = S_OK;
      break;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return hr;
}

CTditHidDevice::CTditHidDevice() : KQC_Unknown(nullptr) { InitializeCriticalSection(&m_lock); }

CTditHidDevice::~CTditHidDevice() {
  if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
  DeleteCriticalSection(&m_lock);
}

HRESULT CTditHidDevice::CreateInstance(ITditDevice** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTditHidDevice(), IID_ITditDevice, reinterpret_cast<void**>(out),
                        [](CTditHidDevice* device) { return device->Init(); });
}

HRESULT CTditHidDevice::Init() {
  const tdit::TditHidApi api = tdit::HidApi();
  if (api.getHidGuid == nullptr || api.getAttributes == nullptr || api.getPreparsedData == nullptr ||
      api.freePreparsedData == nullptr || api.getFeature == nullptr || api.setFeature == nullptr ||
      api.getCaps == nullptr) {
    return E_FAIL;
  }
  GUID hidClass{};
  api.getHidGuid(&hidClass);
  WCHAR path[MAX_PATH] = {};
  const HRESULT hr = TditFindVendorCollection(&hidClass, path, MAX_PATH);
  if (FAILED(hr) || path[0] == 0) return hr;
  m_device = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  return m_device == INVALID_HANDLE_VALUE ? E_OUTOFMEMORY : S_OK;
}

HRESULT CTditHidDevice::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITditDevice)) return GetInterface(static_cast<ITditDevice*>(this), ppv);
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTditHidDevice::GetName(char* buffer, UINT32 length) {
  if (buffer == nullptr || length == 0) return E_INVALIDARG;
  return Control(TDIT_FEATURE_LINK_PATH, nullptr, 0, buffer, length < kTditFeatureDataBytes ? length : kTditFeatureDataBytes);
}

HRESULT CTditHidDevice::SetName(const char* path) {
  static const BYTE kNoPath[4] = {};
  if (path == nullptr || path[0] == 0) return Control(TDIT_FEATURE_LINK_PATH, kNoPath, sizeof(kNoPath), nullptr, 0);
  return Control(TDIT_FEATURE_LINK_PATH, path, static_cast<ULONG>(strnlen(path, kTditFeatureDataBytes)), nullptr, 0);
}

HRESULT CTditHidDevice::Control(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength) {
  const bool set = in != nullptr && inLength != 0;
  const bool get = !set && out != nullptr && outLength != 0;
  if (!set && !get) return E_FAIL;
  // The report holds 260 data bytes; a longer request would run past it.
  if ((set ? inLength : outLength) > kTditFeatureDataBytes) return E_INVALIDARG;
  const tdit::TditHidApi api = tdit::HidApi();
  BYTE report[kReportBytes] = {};
  report[0] = static_cast<BYTE>(code);
  EnterCriticalSection(&m_lock);
  HRESULT hr = E_FAIL;
  if (m_device != INVALID_HANDLE_VALUE && api.setFeature != nullptr && api.getFeature != nullptr) {
    if (set) std::memcpy(report + 1, in, inLength);
    const BOOLEAN done = set ? api.setFeature(m_device, report, kReportBytes) : api.getFeature(m_device, report, kReportBytes);
    if (done) {
      hr = S_OK;
      if (get) std::memcpy(out, report + 1, outLength);
    } else {
      const DWORD error = GetLastError();
      hr = error != 0 ? static_cast<HRESULT>(error) : E_FAIL;
    }
  }
  LeaveCriticalSection(&m_lock);
  return hr;
}
