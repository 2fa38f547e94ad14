#include "tdit_touch_control.h"

#include <dbt.h>
#include <setupapi.h>
#include <strsafe.h>

#include <cstring>
#include <string_view>

#include "tdbus_ioctl.h"
#include "tdit_device_control.h"
#include "tdit_library.h"
#include "tdit_lock_hold.h"
#include "tdit_service_ioctl.h"

using tdit::TditMonitorRecord;
using tdit::TditTouchDeviceRecord;
using tdit::TditTouchSlot;

namespace {

namespace svc = tdit_service;
using Hold = tdit::LockHold;

constexpr DWORD kRoundPeriodMs = 3000;
constexpr DWORD kSettleMs = 100;
constexpr DWORD kRestartPauseMs = 500;
constexpr USHORT kVirtualVendor = 0x4454;
constexpr USHORT kVirtualProduct = 0x5449;
constexpr USHORT kVirtualVersion = 0x0101;
constexpr USHORT kDigitizerPage = 0x0D;
constexpr USHORT kTouchScreenUsage = 4;
constexpr ULONG kLinkDisplayTargetBit = 0x80;
constexpr WCHAR kDisplayPrefix[] = u"\\\\.\\DISPLAY";
constexpr WCHAR kMonitorInfix[] = u"\\Monitor";
constexpr WCHAR kMappingChanged[] = u"TabletPCDigitizerMappingChanged";
constexpr UINT kBroadcastTimeoutMs = 200;

#pragma pack(push, 1)
// IOCTL_TDIT_DEVICE_UNIT and IOCTL_TDIT_DEVICE_TOUCH_REPORT: a device named by its short path.
struct TditDeviceRequest {
  BYTE set;
  BYTE reserved;
  union {
    USHORT unit;
    struct {
      BYTE reportId;
      BYTE reserved2;
    } report;
  };
  char path[tdit::kTouchTextChars];
};
#pragma pack(pop)
static_assert(sizeof(TditDeviceRequest) == svc::TDIT_DEVICE_REQUEST_SIZE);

bool IsEmptyText(const WCHAR* text) { return text == nullptr || text[0] == 0; }

// Reads the decimal number at `text`; false when there is none.
bool ReadNumber(const WCHAR** text, LONG* number) {
  const WCHAR* at = *text;
  LONG value = 0;
  if (*at < u'0' || *at > u'9') return false;
  while (*at >= u'0' && *at <= u'9') value = value * 10 + (*at++ - u'0');
  *number = value;
  *text = at;
  return true;
}

// "\\.\DISPLAYn" (and, when monitorIndex is asked, "\Monitorm" after it).
bool ParseDisplayName(const WCHAR* name, LONG* displayNumber, LONG* monitorIndex) {
  const std::u16string_view prefix(kDisplayPrefix);
  if (std::u16string_view(name).substr(0, prefix.size()) != prefix) return false;
  const WCHAR* at = name + prefix.size();
  if (!ReadNumber(&at, displayNumber)) return false;
  if (monitorIndex == nullptr) return true;
  const std::u16string_view infix(kMonitorInfix);
  if (std::u16string_view(at).substr(0, infix.size()) != infix) return false;
  at += infix.size();
  return ReadNumber(&at, monitorIndex);
}

bool HasMaskBit(ULONG64 mask, LONG displayNumber) {
  return ((mask >> (static_cast<ULONG>(displayNumber) % 64)) & 1) != 0;
}

bool IsVirtualDevice(const HIDD_ATTRIBUTES& attributes) {
  return attributes.VendorID == kVirtualVendor && attributes.ProductID == kVirtualProduct &&
         attributes.VersionNumber == kVirtualVersion;
}

bool IsTouchScreen(const HIDP_CAPS& caps) { return caps.UsagePage == kDigitizerPage && caps.Usage == kTouchScreenUsage; }

// The HID attributes, capabilities and (when asked) product string of the collection at `path`.
bool ReadHidFacts(const WCHAR* path, HIDD_ATTRIBUTES* attributes, HIDP_CAPS* caps, WCHAR* product, ULONG productBytes) {
  const tdit::TditHidApi api = tdit::HidApi();
  if (api.getAttributes == nullptr || api.getPreparsedData == nullptr || api.freePreparsedData == nullptr ||
      api.getCaps == nullptr) {
    return false;
  }
  HANDLE device = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  attributes->Size = sizeof(*attributes);
  bool read = api.getAttributes(device, attributes) != FALSE;
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (read && api.getPreparsedData(device, &preparsed)) {
    read = api.getCaps(preparsed, caps) == HIDP_STATUS_SUCCESS;
    api.freePreparsedData(preparsed);
  } else {
    read = false;
  }
  if (read && product != nullptr && api.getProductString != nullptr) api.getProductString(device, product, productBytes);
  CloseHandle(device);
  return read;
}

// The input report id of the collection at `path`, read from its first input value (a touch
// screen's X); `caps` are its capabilities. 0 when it cannot be read.
BYTE ReadInputReportId(const WCHAR* path, const HIDP_CAPS& caps) {
  const tdit::TditHidApi api = tdit::HidApi();
  if (api.getPreparsedData == nullptr || api.freePreparsedData == nullptr || api.getValueCaps == nullptr ||
      caps.NumberInputValueCaps == 0) {
    return 0;
  }
  HANDLE device = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return 0;
  BYTE reportId = 0;
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (api.getPreparsedData(device, &preparsed)) {
    std::vector<HIDP_VALUE_CAPS> values(caps.NumberInputValueCaps);
    USHORT count = caps.NumberInputValueCaps;
    if (api.getValueCaps(HidP_Input, values.data(), &count, preparsed) == HIDP_STATUS_SUCCESS && count > 0) {
      reportId = values[0].ReportID;
    }
    api.freePreparsedData(preparsed);
  }
  CloseHandle(device);
  return reportId;
}

GUID HidInterfaceClass() {
  GUID hid{};
  const tdit::TditHidApi api = tdit::HidApi();
  if (api.getHidGuid != nullptr) api.getHidGuid(&hid);
  return hid;
}

// The interface path of the set's interface `data`, or false.
bool InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, SP_DEVINFO_DATA* device, WCHAR* path, size_t chars) {
  DWORD size = 0;
  SetupDiGetDeviceInterfaceDetailW(set, data, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return false;
  std::vector<BYTE> buffer(size);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, data, detail, size, nullptr, device)) return false;
  return SUCCEEDED(StringCchCopyW(path, chars, detail->DevicePath));
}

// DIF_PROPERTYCHANGE with `change` for the device; true when it and the reading of the install
// parameters succeeded.
bool ChangeDeviceState(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD change) {
  SP_PROPCHANGE_PARAMS params{};
  params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
  params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
  params.StateChange = change;
  params.Scope = DICS_FLAG_CONFIGSPECIFIC;
  params.HwProfile = 0;
  if (!SetupDiSetClassInstallParamsW(set, device, &params.ClassInstallHeader, sizeof(params))) return false;
  if (!SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, device)) return false;
  SP_DEVINSTALL_PARAMS_W install{};
  install.cbSize = sizeof(install);
  return SetupDiGetDeviceInstallParamsW(set, device, &install) != FALSE;
}

HRESULT LastErrorOr(HRESULT fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<HRESULT>(error) : fallback;
}

}  // namespace

namespace tdit {

void TditShortDevicePath(const WCHAR* devicePath, char* shortPath, size_t shortChars) {
  shortPath[0] = 0;
  const std::u16string_view path(devicePath);
  if (path.size() <= 4) return;
  size_t end = path.size();
  for (size_t i = path.size() - 1; i > 4; --i) {
    const WCHAR before = path[i - 1];
    if (path[i] == u'{' && (before == u'#' || before == u'\\')) {
      end = i - 1;
      break;
    }
  }
  std::u16string text(path.substr(4, end - 4));
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, shortPath, static_cast<int>(shortChars), nullptr, nullptr);
  shortPath[shortChars - 1] = 0;
}

}  // namespace tdit

// ---- creation and teardown ----

CTditTouchControl::CTditTouchControl(IUnknown* outer, bool worker) : KQC_Unknown(outer), m_worker(worker) {
  for (CRITICAL_SECTION* lock : {&m_objectLock, &m_windowLock, &m_monitorLock, &m_deviceLock, &m_linkPathLock,
                                 &m_modeLock, &m_slotLock}) {
    InitializeCriticalSection(lock);
  }
}

CTditTouchControl::~CTditTouchControl() {
  Cleanup();
  for (CRITICAL_SECTION* lock : {&m_objectLock, &m_windowLock, &m_monitorLock, &m_deviceLock, &m_linkPathLock,
                                 &m_modeLock, &m_slotLock}) {
    DeleteCriticalSection(lock);
  }
}

HRESULT CTditTouchControl::CreateInstance(ITditTouchControl** out, IUnknown* outer, ITditKernelService* proxy,
                                          ITditDevice* filter, ITditDevice* hid, bool worker) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  auto* control = new (std::nothrow) CTditTouchControl(outer, worker);
  if (control == nullptr) return E_OUTOFMEMORY;
  // Init may fail with a Win32 error (the mapping store's), which is no HRESULT failure: any
  // result but S_OK ends the object.
  HRESULT hr = control->Init(proxy, filter, hid);
  if (hr == S_OK) hr = control->NonDelegatingQueryInterface(IID_ITditTouchControl, reinterpret_cast<void**>(out));
  if (hr != S_OK) {
    delete control;
    return hr;
  }
  control->NonDelegatingRelease();
  return S_OK;
}

HRESULT CTditTouchControl::Init(ITditKernelService* proxy, ITditDevice* filter, ITditDevice* hid) {
  const ULONG os = tdit::OsVersionCode();
  if (os < tdit::kOsWindows7) return E_FAIL;
  m_registryMode = os < tdit::kOsWindows8Release;
  m_virtualCollectionsComplete = m_registryMode;
  if (proxy == nullptr) return E_INVALIDARG;
  m_window = tdit::MessageWindow();
  m_proxy = proxy;
  m_proxy->AddRef();
  m_filter = filter;
  if (m_filter != nullptr) m_filter->AddRef();
  m_hid = hid;
  if (m_hid != nullptr) m_hid->AddRef();

  const tdit::TditUser32Api user32 = tdit::User32Api();
  const tdit::TditHidApi hidApi = tdit::HidApi();
  if (os >= tdit::kOsWindows8 && user32.setDisplayMapping == nullptr) return E_FAIL;
  const bool hidFunctions = hidApi.getHidGuid != nullptr && hidApi.getAttributes != nullptr &&
                            hidApi.getPreparsedData != nullptr && hidApi.freePreparsedData != nullptr &&
                            hidApi.getCaps != nullptr;
  if (user32.getPointerDevices == nullptr && !hidFunctions) return E_FAIL;
  if (m_registryMode) {
    const HRESULT prepared = PrepareMappingStore();
    if (prepared != S_OK && os < tdit::kOsWindows8) {
      WCHAR text[64];
      StringCchPrintfW(text, 64, u"registry could not be accessed. err=%ld", static_cast<LONG>(prepared));
      MessageBoxW(nullptr, text, u"tditapi", MB_OK);
      return prepared;
    }
  }
  for (HANDLE& event : m_events) {
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return E_OUTOFMEMORY;
  }
  const HRESULT registered = RegisterPeerMaskEvent(1);
  if (registered != S_OK) return registered;
  m_peerMaskEventRegistered = true;

  if (m_window != nullptr && m_window->GetHwnd() != nullptr) {
    DEV_BROADCAST_DEVICEINTERFACE_W filterRecord{};
    filterRecord.dbcc_size = sizeof(filterRecord);
    filterRecord.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filterRecord.dbcc_classguid = HidInterfaceClass();
    m_deviceNotification = RegisterDeviceNotificationW(m_window->GetHwnd(), &filterRecord, DEVICE_NOTIFY_WINDOW_HANDLE);
  }
  RefreshMonitors();
  if (user32.getPointerDevices == nullptr) RefreshTouchDevices();
  Hold devices(&m_deviceLock);
  for (auto& device : m_devices) device->desiredMonitor = device->currentMonitor;
  return S_OK;
}

HRESULT CTditTouchControl::PrepareMappingStore() {
  if (tdit::TditIsAdministrator()) return static_cast<HRESULT>(tdit::TditDigitizerMapping().EnsureKey());
  const LONG error = tdit::TditDigitizerMapping(m_proxy).EnsureKey();
  if (error == ERROR_SUCCESS) m_registryProxy = true;
  return static_cast<HRESULT>(error);
}

HRESULT CTditTouchControl::RegisterPeerMaskEvent(BYTE reg) {
  tdit::TditEventRecord record{reg, {}, svc::TDIT_SERVICE_EVENT_TOUCH_MASK, reinterpret_cast<ULONG64>(m_events[kPeerMask])};
  return m_proxy->Control(IOCTL_TDIT_REGISTER_EVENT, &record, sizeof(record), nullptr, 0);
}

void CTditTouchControl::Cleanup() {
  if (m_deviceNotification != nullptr) UnregisterDeviceNotification(m_deviceNotification);
  m_deviceNotification = nullptr;
  UnregisterWindowCallbacks();
  StopWorker();
  UnregisterWindowCallbacks();
  {
    Hold devices(&m_deviceLock);
    Hold monitors(&m_monitorLock);
    Hold slots(&m_slotLock);
    for (TditTouchSlot& slot : m_slots) slot.owner = nullptr;
    m_devices.clear();
    m_monitors.clear();
  }
  if (m_peerMaskEventRegistered) RegisterPeerMaskEvent(0);
  m_peerMaskEventRegistered = false;
  m_paths.clear();
  m_modes.clear();
  for (HANDLE& event : m_events) {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
  }
  for (ITditDevice** device : {&m_hid, &m_filter}) {
    if (*device != nullptr) (*device)->Release();
    *device = nullptr;
  }
  if (m_proxy != nullptr) m_proxy->Release();
  m_proxy = nullptr;
  if (m_window != nullptr) m_window->Release();
  m_window = nullptr;
}

HRESULT CTditTouchControl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualGUID(riid, IID_ITditTouchControl)) return GetInterface(static_cast<ITditTouchControl*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITditSymlinkControl)) return GetInterface(static_cast<ITditSymlinkControl*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITditDirectionControl)) return GetInterface(static_cast<ITditDirectionControl*>(this), ppv);
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---- window messages and the worker ----

HRESULT CTditTouchControl::OnMessage(IKQ_Window*, HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DISPLAYCHANGE) {
    SetEvent(m_events[kDisplayChange]);
    return S_OK;
  }
  if (message != WM_DEVICECHANGE || lParam == 0) return S_OK;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return S_OK;
  const GUID hid = HidInterfaceClass();
  if (!IsEqualGUID(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam)->dbcc_classguid, hid)) return S_OK;
  if (wParam == DBT_DEVICEARRIVAL) SetEvent(m_events[kHidArrival]);
  if (wParam == DBT_DEVICEREMOVECOMPLETE) SetEvent(m_events[kHidRemoval]);
  return S_OK;
}

void CTditTouchControl::RegisterWindowCallbacks() {
  Hold hold(&m_windowLock);
  if (m_window == nullptr) return;
  if (!m_deviceChangeRegistered && SUCCEEDED(m_window->RegisterCallback(WM_DEVICECHANGE, this))) {
    m_deviceChangeRegistered = true;
  }
  if (!m_displayChangeRegistered && SUCCEEDED(m_window->RegisterCallback(WM_DISPLAYCHANGE, this))) {
    m_displayChangeRegistered = true;
  }
}

void CTditTouchControl::UnregisterWindowCallbacks() {
  Hold hold(&m_windowLock);
  if (m_window == nullptr) return;
  if (m_deviceChangeRegistered) m_window->UnregisterCallback(WM_DEVICECHANGE, this);
  if (m_displayChangeRegistered) m_window->UnregisterCallback(WM_DISPLAYCHANGE, this);
  m_deviceChangeRegistered = m_displayChangeRegistered = false;
}

HRESULT CTditTouchControl::StartWorker() {
  Hold hold(&m_objectLock);
  if (m_thread != nullptr) return S_OK;
  for (HANDLE event : m_events) ResetEvent(event);
  InterlockedExchange(&m_running, 1);
  m_thread = CreateThread(nullptr, 0, &CTditTouchControl::WorkerThreadStart, this, 0, nullptr);
  if (m_thread != nullptr) return S_OK;
  InterlockedExchange(&m_running, 0);
  return E_OUTOFMEMORY;
}

void CTditTouchControl::StopWorker() {
  InterlockedExchange(&m_running, 0);
  Hold hold(&m_objectLock);
  if (m_thread == nullptr) return;
  SetEvent(m_events[kStop]);
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  m_thread = nullptr;
}

DWORD WINAPI CTditTouchControl::WorkerThreadStart(LPVOID self) {
  static_cast<CTditTouchControl*>(self)->WorkerThread();
  return 0;
}

void CTditTouchControl::WorkerThread() {
  RegisterWindowCallbacks();
  RefreshMonitors();
  RefreshTouchDevices();
  OnPeerTouchMask();
  while (InterlockedCompareExchange(&m_running, 0, 0) != 0) {
    const DWORD signalled = WaitForMultipleObjects(kEventCount, m_events, FALSE, kRoundPeriodMs);
    if (signalled == WAIT_OBJECT_0 + kStop) break;
    switch (signalled) {
      case WAIT_OBJECT_0 + kDisplayChange:
        Sleep(kSettleMs);  // let the arrangement settle before it is read
        ResetEvent(m_events[kDisplayChange]);
        RefreshMonitors();
        break;
      case WAIT_OBJECT_0 + kHidArrival:
        Sleep(kSettleMs);
        ResetEvent(m_events[kHidArrival]);
        RefreshTouchDevices();
        break;
      case WAIT_OBJECT_0 + kHidRemoval:
        ResetEvent(m_events[kHidRemoval]);
        RefreshTouchDevices();
        break;
      case WAIT_OBJECT_0 + kPeerMask:
        ResetEvent(m_events[kPeerMask]);
        OnPeerTouchMask();
        break;
      case WAIT_TIMEOUT:
        OnTimeout();
        break;
      default:
        break;
    }
  }
  UnregisterWindowCallbacks();
}

// ---- the public interfaces ----

HRESULT CTditTouchControl::GetLink(WCHAR* buffer, UINT32 length) {
  if (buffer == nullptr || length == 0) return E_INVALIDARG;
  Hold hold(&m_linkPathLock);
  StringCchCopyW(buffer, length, m_linkPath);
  return S_OK;
}

HRESULT CTditTouchControl::SetLink(const WCHAR* path) {
  if (IsEmptyText(path)) return S_OK;
  Hold hold(&m_linkPathLock);
  StringCchCopyW(m_linkPath, tdit::kTouchTextChars, path);
  return S_OK;
}

HRESULT CTditTouchControl::GetMode(int* mode) {
  if (mode == nullptr) return E_INVALIDARG;
  *mode = m_touchMode.load();
  return S_OK;
}

HRESULT CTditTouchControl::SetMode(ULONG mode) {
  Hold hold(&m_modeLock);
  m_touchMode = static_cast<int>(mode);
  if (!m_worker) return S_OK;
  if (mode == svc::TDIT_MODE_REMOTE || mode == svc::TDIT_MODE_INJECT) {
    StartWorker();
  } else {
    StopWorker();
  }
  return S_OK;
}

HRESULT CTditTouchControl::EnableTouchSlot(ULONG index, int value) {
  if (index >= tdit::kTouchSlots) return S_OK;
  Hold hold(&m_slotLock);
  TditTouchSlot& slot = m_slots[index];
  slot.index = value != 0 ? static_cast<LONG>(index) : -1;
  slot.peerDisplayNumber = value;
  slot.linkDisplayNumber = -1;
  slot.localDisplayNumber = 0;
  return S_OK;
}

HRESULT CTditTouchControl::SendContacts(BYTE device, BYTE count, USHORT value, const BYTE* contacts) {
  if (count == 0 || contacts == nullptr) return E_INVALIDARG;
  constexpr size_t kContactBytes = 5;
  std::vector<BYTE> buffer(8 + kContactBytes * count, 0);
  buffer[0] = count;
  buffer[1] = device;
  std::memcpy(buffer.data() + 2, &value, sizeof(value));
  std::memcpy(buffer.data() + 8, contacts, kContactBytes * count);
  return m_proxy->Control(IOCTL_TDIT_SEND_TOUCH, buffer.data(), static_cast<ULONG>(buffer.size()), nullptr, 0);
}

// ---- monitors ----

void CTditTouchControl::RefreshMonitors() {
  {
    Hold monitors(&m_monitorLock);
    ClearMonitorFlags();
    QueryDisplayPaths();
    if (EnumDisplayMonitors(nullptr, nullptr, &CTditTouchControl::OnMonitorStart, reinterpret_cast<LPARAM>(this))) {
      {
        Hold slots(&m_slotLock);
        for (TditTouchSlot& slot : m_slots) slot.localDisplayNumber = 0;
      }
      if (m_touchMode.load() == static_cast<int>(svc::TDIT_MODE_INJECT)) QuerySlotDisplays();
    }
  }
  if (tdit::User32Api().getPointerDevices != nullptr) {
    RefreshTouchDevices();
  } else {
    UpdateTouchState();
  }
}

void CTditTouchControl::QueryDisplayPaths() {
  m_pathCount = m_modeCount = 0;
  const tdit::TditUser32Api api = tdit::User32Api();
  if (api.getDisplayConfigBufferSizes == nullptr || api.queryDisplayConfig == nullptr ||
      api.displayConfigGetDeviceInfo == nullptr) {
    return;
  }
  UINT32 paths = 0;
  UINT32 modes = 0;
  if (api.getDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &paths, &modes) != ERROR_SUCCESS) return;
  if (paths > m_paths.size()) m_paths.resize(paths);
  if (modes > m_modes.size()) m_modes.resize(modes);
  if (api.queryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &paths, m_paths.data(), &modes, m_modes.data(), nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  m_pathCount = paths;
  m_modeCount = modes;
  for (UINT32 i = 0; i < paths; ++i) {
    const DISPLAYCONFIG_PATH_INFO& path = m_paths[i];
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    source.header = {DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof(source), path.sourceInfo.adapterId,
                     path.sourceInfo.id};
    DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
    target.header = {DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME, sizeof(target), path.targetInfo.adapterId,
                     path.targetInfo.id};
    if (api.displayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS ||
        api.displayConfigGetDeviceInfo(&target.header) != ERROR_SUCCESS) {
      continue;
    }
    AddOrUpdateMonitor(path, target.monitorDevicePath, target.monitorFriendlyDeviceName, source.viewGdiDeviceName);
  }
}

HRESULT CTditTouchControl::AddOrUpdateMonitor(const DISPLAYCONFIG_PATH_INFO& path, const WCHAR* devicePath,
                                              const WCHAR* friendlyName, const WCHAR* gdiName) {
  if (IsEmptyText(devicePath) || IsEmptyText(gdiName)) return E_INVALIDARG;
  TditMonitorRecord* record = nullptr;
  for (auto& monitor : m_monitors) {
    if (lstrcmpiW(monitor->devicePath, devicePath) == 0) record = monitor.get();
    if (record != nullptr) break;
  }
  if (record == nullptr) {
    auto added = std::make_unique<TditMonitorRecord>();
    added->recordNumber = m_monitors.empty() ? 0 : m_monitors.back()->recordNumber + 1;
    record = added.get();
    m_monitors.push_back(std::move(added));
  }
  record->sourceAdapter = path.sourceInfo.adapterId;
  record->sourceId = path.sourceInfo.id;
  record->targetAdapter = path.targetInfo.adapterId;
  record->targetId = path.targetInfo.id;
  StringCchCopyW(record->devicePath, tdit::kTouchTextChars, devicePath);
  StringCchCopyW(record->friendlyName, tdit::kTouchTextChars, friendlyName != nullptr ? friendlyName : u"");
  StringCchCopyW(record->gdiName, tdit::kTouchTextChars, gdiName);
  record->present = true;
  LONG number = 0;
  record->displayNumber = ParseDisplayName(gdiName, &number, nullptr) ? number : 0;
  return S_OK;
}

BOOL CALLBACK CTditTouchControl::OnMonitorStart(HMONITOR monitor, HDC, LPRECT, LPARAM self) {
  reinterpret_cast<CTditTouchControl*>(self)->OnMonitor(monitor);
  return TRUE;
}

HRESULT CTditTouchControl::OnMonitor(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, reinterpret_cast<LPMONITORINFO>(&info))) return E_FAIL;
  DISPLAY_DEVICEW device{};
  device.cb = sizeof(device);
  if (!EnumDisplayDevicesW(info.szDevice, 0, &device, EDD_GET_DEVICE_INTERFACE_NAME)) return E_FAIL;
  LONG number = 0;
  LONG index = 0;
  if (!ParseDisplayName(device.DeviceName, &number, &index)) return E_FAIL;
  TditMonitorRecord* record = FindMonitorByNumber(number);
  if (record == nullptr) return E_FAIL;
  record->monitor = monitor;
  record->monitorIndex = index;
  return S_OK;
}

TditMonitorRecord* CTditTouchControl::FindMonitorByPath(const WCHAR* devicePath) {
  Hold hold(&m_monitorLock);
  for (auto& monitor : m_monitors) {
    if (monitor->present && lstrcmpiW(monitor->devicePath, devicePath) == 0) return monitor.get();
  }
  return nullptr;
}

TditMonitorRecord* CTditTouchControl::FindMonitorByHandle(HMONITOR handle) {
  Hold hold(&m_monitorLock);
  if (handle == nullptr) return nullptr;
  for (auto& monitor : m_monitors) {
    if (monitor->present && monitor->monitor == handle) return monitor.get();
  }
  return nullptr;
}

TditMonitorRecord* CTditTouchControl::FindMonitorByNumber(LONG displayNumber) {
  Hold hold(&m_monitorLock);
  for (auto& monitor : m_monitors) {
    if (monitor->present && monitor->displayNumber == displayNumber) return monitor.get();
  }
  return nullptr;
}

void CTditTouchControl::ClearMonitorFlags() {
  for (auto& monitor : m_monitors) {
    monitor->present = false;
    monitor->monitor = nullptr;
  }
}

// ---- touch devices ----

void CTditTouchControl::RefreshTouchDevices() {
  {
    Hold devices(&m_deviceLock);
    ClearTouchFlags();
    if (tdit::User32Api().getPointerDevices != nullptr) {
      EnumPointerDevices();
    } else {
      EnumHidTouchDevices();
    }
  }
  UpdateTouchState();
}

HRESULT CTditTouchControl::EnumPointerDevices() {
  const tdit::TditUser32Api api = tdit::User32Api();
  if (api.getPointerDevices == nullptr) return E_FAIL;
  UINT32 count = 0;
  if (!api.getPointerDevices(&count, nullptr)) return LastErrorOr(E_FAIL);
  std::vector<POINTER_DEVICE_INFO> infos(count);
  if (count != 0 && !api.getPointerDevices(&count, infos.data())) return LastErrorOr(E_FAIL);
  for (UINT32 i = 0; i < count && i < infos.size(); ++i) {
    WCHAR path[tdit::kTouchTextChars] = {};
    UINT chars = tdit::kTouchTextChars;
    const UINT copied = GetRawInputDeviceInfoW(infos[i].device, RIDI_DEVICENAME, path, &chars);
    if (copied == 0 || copied == static_cast<UINT>(-1)) return LastErrorOr(E_FAIL);
    HIDD_ATTRIBUTES attributes{};
    HIDP_CAPS caps{};
    ReadHidFacts(path, &attributes, &caps, nullptr, 0);
    AddOrUpdateTouchDevice(infos[i], attributes, caps, path, true);
  }
  return S_OK;
}

HRESULT CTditTouchControl::EnumHidTouchDevices() {
  const GUID hid = HidInterfaceClass();
  HDEVINFO set = SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return E_FAIL;
  HRESULT result = S_OK;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hid, index, &data)) break;
    WCHAR path[tdit::kTouchTextChars] = {};
    if (!InterfacePath(set, &data, nullptr, path, tdit::kTouchTextChars)) continue;
    POINTER_DEVICE_INFO info{};
    HIDD_ATTRIBUTES attributes{};
    HIDP_CAPS caps{};
    if (!ReadHidFacts(path, &attributes, &caps, info.productString, sizeof(info.productString))) continue;
    if (!IsTouchScreen(caps)) continue;
    info.pointerDeviceType = POINTER_DEVICE_TYPE_TOUCH;
    info.monitor = MonitorForDevice(path);
    result = AddOrUpdateTouchDevice(info, attributes, caps, path, true);
    if (result != S_OK) break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return result;
}

HRESULT CTditTouchControl::AddOrUpdateTouchDevice(const POINTER_DEVICE_INFO& info, const HIDD_ATTRIBUTES& attributes,
                                                  const HIDP_CAPS& caps, const WCHAR* path, bool present) {
  if (IsEmptyText(path)) return E_INVALIDARG;
  Hold devices(&m_deviceLock);
  TditTouchDeviceRecord* record = FindTouchDevice(path);
  if (record == nullptr) {
    auto added = std::make_unique<TditTouchDeviceRecord>();
    added->recordNumber = m_devices.empty() ? 0 : m_devices.back()->recordNumber + 1;
    added->attributes = attributes;
    added->caps = caps;
    StringCchCopyW(added->devicePath, tdit::kTouchTextChars, path);
    tdit::TditShortDevicePath(path, added->shortPath, tdit::kTouchTextChars);
    added->isVirtual = IsVirtualDevice(attributes);
    // The input filter knows every touch screen's report; a computer without it (an x64 one) has
    // only the virtual HID device's collections to bind, whose report id they give themselves.
    if (m_filter != nullptr) {
      added->touchReportId = AskTouchReportId(added->shortPath);
    } else if (added->isVirtual) {
      added->touchReportId = ReadInputReportId(path, caps);
    }
    record = added.get();
    m_devices.push_back(std::move(added));
  }
  record->info = info;
  record->present = present;
  Hold monitors(&m_monitorLock);
  record->currentMonitor = FindMonitorByHandle(info.monitor);
  record->displayNumber = record->currentMonitor != nullptr ? record->currentMonitor->displayNumber : 0;
  return S_OK;
}

BYTE CTditTouchControl::AskTouchReportId(const char* shortPath) {
  TditDeviceRequest request{};
  StringCchCopyA(request.path, sizeof(request.path), shortPath);
  if (m_filter->Control(IOCTL_TDIT_DEVICE_TOUCH_REPORT, &request, sizeof(request), &request, sizeof(request)) != S_OK) {
    return 0;
  }
  return request.report.reportId;
}

TditTouchDeviceRecord* CTditTouchControl::FindTouchDevice(const WCHAR* path) {
  Hold hold(&m_deviceLock);
  for (auto& device : m_devices) {
    if (lstrcmpiW(device->devicePath, path) == 0) return device.get();
  }
  return nullptr;
}

void CTditTouchControl::ClearTouchFlags() {
  for (auto& device : m_devices) device->present = false;
}

size_t CTditTouchControl::VirtualDeviceCount() const {
  size_t count = 0;
  for (const auto& device : m_devices) count += device->present && device->isVirtual ? 1 : 0;
  return count;
}

// ---- the rounds ----

void CTditTouchControl::OnTimeout() {
  const bool inject = m_touchMode.load() == static_cast<int>(svc::TDIT_MODE_INJECT);
  {
    Hold devices(&m_deviceLock);
    if (tdit::User32Api().getPointerDevices != nullptr) {
      EnumPointerDevices();
      if (inject && !m_virtualCollectionsComplete) CheckVirtualCollections();
    } else {
      for (auto& device : m_devices) {
        const HMONITOR monitor = MonitorForDevice(device->devicePath);
        if (monitor == device->info.monitor) continue;
        device->info.monitor = monitor;
        Hold monitors(&m_monitorLock);
        device->currentMonitor = FindMonitorByHandle(monitor);
        device->displayNumber = device->currentMonitor != nullptr ? device->currentMonitor->displayNumber : 0;
      }
    }
  }
  if (inject) RestoreMappings();
  UpdateTouchState();
}

void CTditTouchControl::RestoreMappings() {
  Hold devices(&m_deviceLock);
  for (auto& device : m_devices) {
    if (device->isVirtual || device->desiredMonitor == nullptr || device->desiredMonitor == device->currentMonitor) {
      continue;
    }
    Hold monitors(&m_monitorLock);
    if (!device->desiredMonitor->present) continue;
    MapDeviceToMonitor(device.get(), device->desiredMonitor);
  }
}

void CTditTouchControl::CheckVirtualCollections() {
  if (m_hid == nullptr) return;
  BYTE state[1] = {};
  const size_t collections = m_hid->Control(tdit::TDIT_FEATURE_STATE, nullptr, 0, state, sizeof(state)) == S_OK ? state[0] : 1;
  if (collections == 0) return;
  if (VirtualDeviceCount() == collections) {
    m_virtualCollectionsComplete = true;
    return;
  }
  if (!RestartVirtualHid()) return;
  EnumPointerDevices();
  if (VirtualDeviceCount() == collections) m_virtualCollectionsComplete = true;
}

bool CTditTouchControl::RestartVirtualHid() {
  const GUID hid = HidInterfaceClass();
  HDEVINFO set = SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hid, index, &data)) break;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    WCHAR path[tdit::kTouchTextChars] = {};
    if (!InterfacePath(set, &data, &device, path, tdit::kTouchTextChars) || FindTouchDevice(path) != nullptr) continue;
    HIDD_ATTRIBUTES attributes{};
    HIDP_CAPS caps{};
    if (!ReadHidFacts(path, &attributes, &caps, nullptr, 0) || !IsVirtualDevice(attributes) || !IsTouchScreen(caps)) {
      continue;
    }
    found = true;
    // The collection is started again so that the pointer-device list takes it in.
    const bool disabled = ChangeDeviceState(set, &device, DICS_DISABLE);
    Sleep(kRestartPauseMs);
    const bool enabled = ChangeDeviceState(set, &device, DICS_ENABLE);
    if (disabled && enabled) Sleep(kRestartPauseMs);
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

void CTditTouchControl::OnPeerTouchMask() {
  ULONG64 mask = 0;
  if (m_proxy->Control(IOCTL_TDIT_GET_PEER_TOUCH_MASK, nullptr, 0, &mask, sizeof(mask)) != S_OK) mask = 0;
  {
    Hold slots(&m_slotLock);
    m_peerTouchMask = mask;
  }
  AssignVirtualCollections();
}

void CTditTouchControl::QuerySlotDisplays() {
  Hold monitors(&m_monitorLock);
  Hold slots(&m_slotLock);
  ResolveLinkDisplayNumbers();
  for (TditTouchSlot& slot : m_slots) {
    if (slot.index < 0 || slot.linkDisplayNumber == -1 || slot.localDisplayNumber != 0) continue;
    const ULONG target = tdit::kLinkDisplayTargetBase | static_cast<ULONG>(slot.linkDisplayNumber);
    for (auto& monitor : m_monitors) {
      if (!monitor->present || (monitor->targetId & ~kLinkDisplayTargetBit) != target) continue;
      slot.localDisplayNumber = monitor->displayNumber;
      break;
    }
  }
}

// Asks the bus driver, once per call, for the link display number of every enabled slot that has
// none yet.
void CTditTouchControl::ResolveLinkDisplayNumbers() {
  HANDLE link = INVALID_HANDLE_VALUE;
  for (ULONG index = 0; index < tdit::kTouchSlots; ++index) {
    TditTouchSlot& slot = m_slots[index];
    if (slot.index < 0 || slot.linkDisplayNumber != -1) continue;
    if (link == INVALID_HANDLE_VALUE) {
      WCHAR path[tdit::kTouchTextChars];
      GetLink(path, tdit::kTouchTextChars);
      link = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (link == INVALID_HANDLE_VALUE) return;
    }
    ULONG number = TDBUS_NO_DISPLAY_NUMBER;
    DWORD returned = 0;
    if (DeviceIoControl(link, IOCTL_TDBUS_GET_DISPLAY_NUMBER, &index, sizeof(index), &number, sizeof(number), &returned,
                        nullptr) &&
        number != TDBUS_NO_DISPLAY_NUMBER) {
      slot.linkDisplayNumber = static_cast<LONG>(number);
    }
  }
  if (link != INVALID_HANDLE_VALUE) CloseHandle(link);
}

void CTditTouchControl::UpdateTouchState() {
  const int mode = m_touchMode.load();
  if (mode == static_cast<int>(svc::TDIT_MODE_REMOTE)) SendTouchMask();
  if (mode == static_cast<int>(svc::TDIT_MODE_INJECT)) AssignVirtualCollections();
}

void CTditTouchControl::SendTouchMask() {
  ULONG64 mask = 0;
  if (m_filter != nullptr) {
    Hold devices(&m_deviceLock);
    for (auto& device : m_devices) {
      if (!device->present) continue;
      if (device->displayNumber != device->filterDisplayNumber) {
        TditDeviceRequest request{};
        request.set = 1;
        request.unit = static_cast<USHORT>(device->displayNumber);
        StringCchCopyA(request.path, sizeof(request.path), device->shortPath);
        // Remembered only once the filter took it, so that the next round repeats a failure.
        if (m_filter->Control(IOCTL_TDIT_DEVICE_UNIT, &request, sizeof(request), nullptr, 0) == S_OK) {
          device->filterDisplayNumber = device->displayNumber;
        }
      }
      if (!device->isVirtual && device->displayNumber != 0) mask |= 1ull << (static_cast<ULONG>(device->displayNumber) % 64);
    }
  }
  if (mask == m_lastTouchMask) return;
  if (m_proxy->Control(IOCTL_TDIT_SET_TOUCH_MASK, &mask, sizeof(mask), nullptr, 0) == S_OK) m_lastTouchMask = mask;
}

void CTditTouchControl::AssignVirtualCollections() {
  if (m_hid == nullptr) return;
  Hold devices(&m_deviceLock);
  for (auto& device : m_devices) {
    if (device->isVirtual) AssignVirtualCollection(device.get());
  }
}

void CTditTouchControl::AssignVirtualCollection(TditTouchDeviceRecord* device) {
  LONG local = 0;
  LONG value = 0;
  {
    Hold slots(&m_slotLock);
    if (device->present && device->slot < 0) {
      for (ULONG i = 0; i < tdit::kTouchSlots; ++i) {
        TditTouchSlot& slot = m_slots[i];
        if (slot.index < 0 || slot.peerDisplayNumber == 0 || slot.owner != nullptr ||
            !HasMaskBit(m_peerTouchMask, slot.peerDisplayNumber)) {
          continue;
        }
        slot.owner = device;
        device->slot = static_cast<LONG>(i);
        break;
      }
    } else if (device->present) {
      TditTouchSlot& slot = m_slots[device->slot];
      if (!HasMaskBit(m_peerTouchMask, slot.peerDisplayNumber)) {
        // Unbound: the virtual HID device is told that the collection serves no display.
        slot.owner = nullptr;
        device->slot = -1;
        local = value = -1;
      }
    } else if (device->slot >= 0) {
      m_slots[device->slot].owner = nullptr;
      device->slot = -1;
    }
    if (device->slot >= 0) {
      local = m_slots[device->slot].localDisplayNumber;
      value = m_slots[device->slot].peerDisplayNumber;
    }
  }
  if (local != 0 && local != device->displayNumber) {
    device->displayNumber = local;
    Hold monitors(&m_monitorLock);
    TditMonitorRecord* monitor = FindMonitorByNumber(local);
    if (monitor != nullptr) MapDeviceToMonitor(device, monitor);
  }
  if (value != device->featureValue) SendTouchSetting(device, value);
}

void CTditTouchControl::SendTouchSetting(TditTouchDeviceRecord* device, LONG value) {
  const BYTE setting[2] = {device->touchReportId, static_cast<BYTE>(value & 0xFF)};
  // Remembered only once the device took it, so that the next round repeats a failure.
  if (m_hid->Control(tdit::TDIT_FEATURE_TOUCH_SETTING, setting, sizeof(setting), nullptr, 0) == S_OK) {
    device->featureValue = value;
  }
}

// ---- the mapping ----

tdit::TditDigitizerMapping CTditTouchControl::MappingStore() const {
  return tdit::TditDigitizerMapping(m_registryProxy ? m_proxy : nullptr);
}

LONG CTditTouchControl::ReadMapping(const WCHAR* devicePath, WCHAR* prefix, WCHAR* monitorPath, size_t monitorChars) {
  return MappingStore().Read(devicePath, prefix, monitorPath, monitorChars);
}

LONG CTditTouchControl::WriteMapping(const WCHAR* prefix, const WCHAR* devicePath, const WCHAR* monitorPath) {
  return MappingStore().Write(prefix, devicePath, monitorPath);
}

HMONITOR CTditTouchControl::MonitorForDevice(const WCHAR* devicePath) {
  WCHAR monitorPath[tdit::kTouchTextChars] = {};
  Hold monitors(&m_monitorLock);
  TditMonitorRecord* monitor = ReadMapping(devicePath, nullptr, monitorPath, tdit::kTouchTextChars) == ERROR_SUCCESS
                                   ? FindMonitorByPath(monitorPath)
                                   : FindMonitorByNumber(1);
  return monitor != nullptr ? monitor->monitor : nullptr;
}

HRESULT CTditTouchControl::MapDeviceToMonitor(TditTouchDeviceRecord* device, TditMonitorRecord* monitor) {
  if (device == nullptr || monitor == nullptr || !device->present || !monitor->present) return E_FAIL;
  device->currentMonitor = monitor;
  HRESULT result = S_OK;
  if (m_registryMode) {
    WCHAR prefix[tdit::kMappingTextChars] = {};
    if (ReadMapping(device->devicePath, prefix, nullptr, 0) != ERROR_SUCCESS) {
      StringCchCopyW(prefix, tdit::kMappingTextChars, tdit::kDefaultMappingPrefix);
    }
    result = WriteMapping(prefix, device->devicePath, monitor->devicePath);
    if (result != S_OK && tdit::OsVersionCode() < tdit::kOsWindows8) return result;
  }
  const tdit::TditUser32Api api = tdit::User32Api();
  if (api.setDisplayMapping != nullptr) {
    if (device->info.device == nullptr || monitor->monitor == nullptr) return result;
    if (!api.setDisplayMapping(device->info.device, monitor->monitor)) return LastErrorOr(E_FAIL);
  }
  if (m_registryMode) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(kMappingChanged),
                             SMTO_ABORTIFHUNG, kBroadcastTimeoutMs, &answer)) {
      return LastErrorOr(E_FAIL);
    }
  }
  return S_OK;
}

// ---- views ----

std::vector<TditMonitorRecord> CTditTouchControl::Monitors() {
  Hold hold(&m_monitorLock);
  std::vector<TditMonitorRecord> copies;
  for (const auto& monitor : m_monitors) copies.push_back(*monitor);
  return copies;
}

std::vector<TditTouchDeviceRecord> CTditTouchControl::TouchDevices() {
  Hold hold(&m_deviceLock);
  std::vector<TditTouchDeviceRecord> copies;
  for (const auto& device : m_devices) copies.push_back(*device);
  return copies;
}

TditTouchSlot CTditTouchControl::Slot(ULONG index) {
  Hold hold(&m_slotLock);
  return index < tdit::kTouchSlots ? m_slots[index] : TditTouchSlot{};
}
