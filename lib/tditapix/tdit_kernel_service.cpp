#include "tdit_kernel_service.h"

#include <climits>
#include <cstring>

#include "tdit_device_control.h"
#include "tdit_service_ioctl.h"
#include "tdit_library.h"
#include "tdit_lock_hold.h"
#include "tdit_service_install.h"

using namespace tdit_service;

namespace {

constexpr DWORD kEdgeTestPeriodMs = 100;
constexpr USHORT kSingleModeVersion = 0x0100;

struct TditOldModeRecord {
  BYTE set;
  BYTE classes;  // 0: keyboard and mouse
  BYTE reserved[2];
  ULONG mode;
};
static_assert(sizeof(TditOldModeRecord) == 8);

struct TditModesRecord {
  ULONG set;
  ULONG keyboard;
  ULONG mouse;
  ULONG touch;
};
static_assert(sizeof(TditModesRecord) == 16);

#pragma pack(push, 1)
struct TditCursorRecord {
  BYTE set;
  BYTE physical;
  USHORT reserved;
  LONG x;
  LONG y;
};
#pragma pack(pop)
static_assert(sizeof(TditCursorRecord) == 12);

struct TditKeyboardIndicatorsRecord {
  BYTE set;
  BYTE reserved[3];
  USHORT leds;
  USHORT reserved2;
};
static_assert(sizeof(TditKeyboardIndicatorsRecord) == 8);

using Hold = tdit::LockHold;
using tdit::TditEventRecord;

std::vector<tdit::TditMonitorRect> DesktopMonitors() {
  std::vector<tdit::TditMonitorRect> monitors;
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) break;
    if ((device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) == 0) continue;
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) continue;
    const LONG x = mode.dmPosition.x;
    const LONG y = mode.dmPosition.y;
    monitors.push_back({RECT{x, y, x + static_cast<LONG>(mode.dmPelsWidth), y + static_cast<LONG>(mode.dmPelsHeight)},
                        (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0});
  }
  return monitors;
}

}  // namespace

CTditKernelService::CTditKernelService(IUnknown* outer) : KQC_Unknown(outer) {
  for (CRITICAL_SECTION* lock : {&m_objectLock, &m_ioLock, &m_modeLock, &m_stateLock, &m_windowLock, &m_callbackLock}) {
    InitializeCriticalSection(lock);
  }
}

CTditKernelService::~CTditKernelService() {
  Cleanup();
  for (CRITICAL_SECTION* lock : {&m_objectLock, &m_ioLock, &m_modeLock, &m_stateLock, &m_windowLock, &m_callbackLock}) {
    DeleteCriticalSection(lock);
  }
}

HRESULT CTditKernelService::CreateInstance(ITditKernelService** out, IUnknown* outer, ULONG filterMask) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTditKernelService(outer), IID_ITditKernelService,
                        reinterpret_cast<void**>(out),
                        [filterMask](CTditKernelService* service) { return service->Init(filterMask); });
}

HRESULT CTditKernelService::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITditDevice) || IsEqualGUID(riid, IID_ITditKernelService)) {
    return GetInterface(static_cast<ITditKernelService*>(this), ppv);
  }
  if (IsEqualGUID(riid, IID_ITditDirectionControl)) return GetInterface(static_cast<ITditDirectionControl*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITditSharingControl)) return GetInterface(static_cast<ITditSharingControl*>(this), ppv);
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---- Opening and closing ----

HRESULT CTditKernelService::Init(ULONG filterMask) {
  m_window = tdit::MessageWindow();
  for (HANDLE& event : m_events) {
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
      Cleanup();
      return E_OUTOFMEMORY;
    }
  }
  const HRESULT hr = Open(filterMask);
  if (FAILED(hr)) {
    Cleanup();
    return hr;
  }
  StartMonitor();
  return S_OK;
}

void CTditKernelService::Cleanup() {
  UnregisterWindowCallback();
  StopMonitor();
  Close();
  for (HANDLE& event : m_events) {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
  }
  if (m_window != nullptr) m_window->Release();
  m_window = nullptr;
}

HRESULT CTditKernelService::Open(ULONG filterMask) {
  static constexpr WCHAR kControlDevice[] = u"\\\\.\\tditdrv\\Tandor";
  m_device = CreateFileW(kControlDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (m_device == INVALID_HANDLE_VALUE) {
    tdit::TditInstallKernelService();
    m_device = CreateFileW(kControlDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_device == INVALID_HANDLE_VALUE) return E_OUTOFMEMORY;
  }
  BYTE version[8] = {};
  tdit::TditValueRecord mask{1, {}, filterMask};
  if (Control(IOCTL_TDIT_GET_VERSION, nullptr, 0, version, sizeof(version)) != S_OK ||
      Control(IOCTL_TDIT_FILTER_ENABLE, &mask, sizeof(mask), &mask, sizeof(mask)) != S_OK || RegisterEvents(1) != S_OK) {
    Close();
    return E_FAIL;
  }
  m_version = static_cast<USHORT>(version[0] << 8 | version[1]);
  return S_OK;
}

HRESULT CTditKernelService::RegisterEvents(BYTE reg) {
  HRESULT result = S_OK;
  for (ULONG index : {TDIT_SERVICE_EVENT_PEER_SIDE, TDIT_SERVICE_EVENT_RETURN, TDIT_SERVICE_EVENT_GO_REMOTE}) {
    // Service index 1 is monitor event 2, and so on.
    TditEventRecord record{reg, {}, index, reinterpret_cast<ULONG64>(m_events[index + 1])};
    const HRESULT hr = Control(IOCTL_TDIT_REGISTER_EVENT, &record, sizeof(record), nullptr, 0);
    if (hr != S_OK && result == S_OK) result = hr;
    if (hr != S_OK && reg != 0) return hr;
  }
  return result;
}

void CTditKernelService::Close() {
  if (m_device == INVALID_HANDLE_VALUE) return;
  Reset();
  RegisterEvents(0);
  CloseHandle(m_device);
  m_device = INVALID_HANDLE_VALUE;
}

HRESULT CTditKernelService::Reset() {
  const BYTE zero[4] = {};
  return Control(IOCTL_TDIT_RESET, zero, sizeof(zero), nullptr, 0);
}

// ---- ITditDevice and ITditKernelService ----

HRESULT CTditKernelService::GetName(char* buffer, UINT32 length) {
  return tdit::ReadLinkPath(this, IOCTL_TDIT_LINK_PATH, buffer, length);
}

HRESULT CTditKernelService::SetName(const char* path) {
  const bool empty = path == nullptr || path[0] == 0;
  if (empty) {
    SetMode(0);
    SetMonitorActive(0);
  }
  const HRESULT hr = tdit::WriteLinkPath(this, IOCTL_TDIT_LINK_PATH, path);
  if (!empty) {
    int forced = 0;
    {
      Hold hold(&m_modeLock);
      forced = m_forcedMode;
    }
    SetMode(forced > 15 ? 0 : static_cast<ULONG>(forced));
  }
  return hr;
}

HRESULT CTditKernelService::Control(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength) {
  Hold hold(&m_ioLock);
  return tdit::TditIoControl(m_device, code, in, inLength, out, outLength);
}

HRESULT CTditKernelService::SetCallback(ITditKernelServiceCallback* callback) {
  Hold hold(&m_callbackLock);
  m_callback = callback;
  return S_OK;
}

template <typename Call>
bool CTditKernelService::CallLink(Call call) {
  ITditKernelService* self = this;
  self->AddRef();
  {
    Hold hold(&m_callbackLock);
    if (m_callback != nullptr) call(m_callback);
  }
  return self->Release() != 0;
}

HRESULT CTditKernelService::KeyboardIndicators(int set, SHORT* leds) {
  if (leds == nullptr) return E_INVALIDARG;
  TditKeyboardIndicatorsRecord record{static_cast<BYTE>(set), {}, static_cast<USHORT>(*leds), 0};
  const HRESULT hr = Control(IOCTL_TDIT_KEYBOARD_INDICATORS, &record, sizeof(record), &record, sizeof(record));
  if (hr == S_OK && set == 0) *leds = static_cast<SHORT>(record.leds);
  return hr;
}

// ---- Modes ----

HRESULT CTditKernelService::GetModes(int* keyboard, int* mouse, int* touch) {
  if (m_version <= kSingleModeVersion) {
    TditOldModeRecord record{};
    const HRESULT hr = Control(IOCTL_TDIT_INPUT_MODE, &record, sizeof(record), &record, sizeof(record));
    if (hr == S_OK) *keyboard = *mouse = static_cast<int>(record.mode);
    return hr;
  }
  TditModesRecord record{};
  const HRESULT hr = Control(IOCTL_TDIT_INPUT_MODES, &record, sizeof(record), &record, sizeof(record));
  if (hr == S_OK) {
    *keyboard = static_cast<int>(record.keyboard);
    *mouse = static_cast<int>(record.mouse);
    *touch = static_cast<int>(record.touch);
  }
  return hr;
}

HRESULT CTditKernelService::SetModes(int keyboard, int mouse, int touch) {
  if (m_version <= kSingleModeVersion) {
    if (keyboard == m_cachedModes[0]) return S_OK;
    TditOldModeRecord record{1, 0, {}, static_cast<ULONG>(keyboard)};
    const HRESULT hr = Control(IOCTL_TDIT_INPUT_MODE, &record, sizeof(record), &record, sizeof(record));
    if (hr == S_OK) m_cachedModes[0] = m_cachedModes[1] = m_cachedModes[2] = keyboard;
    return hr;
  }
  if (keyboard == m_cachedModes[0] && mouse == m_cachedModes[1] && touch == m_cachedModes[2]) return S_OK;
  TditModesRecord record{1, static_cast<ULONG>(keyboard), static_cast<ULONG>(mouse), static_cast<ULONG>(touch)};
  const HRESULT hr = Control(IOCTL_TDIT_INPUT_MODES, &record, sizeof(record), &record, sizeof(record));
  if (hr == S_OK) {
    m_cachedModes[0] = keyboard;
    m_cachedModes[1] = mouse;
    m_cachedModes[2] = touch;
  }
  return hr;
}

HRESULT CTditKernelService::GetMode(int* mode) {
  if (mode == nullptr) return E_INVALIDARG;
  Hold hold(&m_modeLock);
  int keyboard = 0;
  int mouse = 0;
  int touch = 0;
  const HRESULT hr = GetModes(&keyboard, &mouse, &touch);
  if (hr == S_OK) *mode = m_version <= kSingleModeVersion ? mouse : touch;  // the last class read
  return hr;
}

HRESULT CTditKernelService::SetMode(ULONG mode) {
  if (mode >= TDIT_MODE_LIMIT) return E_FAIL;
  Hold hold(&m_modeLock);
  if (mode != 0) SetMonitorActive(0);
  const HRESULT hr = SetModes(static_cast<int>(mode), static_cast<int>(mode), static_cast<int>(mode));
  if (hr == S_OK) {
    __atomic_store_n(&m_forcedMode, static_cast<int>(mode), __ATOMIC_RELEASE);
    if (mode == 0) SetMonitorActive(m_sharingEnabled);
  }
  return hr;
}

// ---- ITditSharingControl ----

HRESULT CTditKernelService::Switch(int toRemote) {
  if (toRemote == 0) {
    // Taking input back by hand ends a forced mode; the service's own return signal does not.
    Hold hold(&m_modeLock);
    __atomic_store_n(&m_forcedMode, 0, __ATOMIC_RELEASE);
  }
  Hold hold(&m_stateLock);
  SetEvent(m_events[toRemote != 0 ? kGoRemote : kReturn]);
  return S_OK;
}

HRESULT CTditKernelService::Enable(int on) {
  {
    Hold hold(&m_stateLock);
    m_sharingEnabled = on;
  }
  SetMonitorActive(on);
  return S_OK;
}

HRESULT CTditKernelService::GetPeerSide(int* side) {
  if (side == nullptr) return E_POINTER;
  Hold hold(&m_stateLock);
  *side = m_peerSide;
  return S_OK;
}

HRESULT CTditKernelService::SetPeerSide(int side) {
  Hold hold(&m_stateLock);
  return PeerSide(1, &side);
}

HRESULT CTditKernelService::PeerSide(int set, int* side) {
  tdit::TditValueRecord record{static_cast<BYTE>(set), {}, static_cast<ULONG>(*side)};
  const HRESULT hr = Control(IOCTL_TDIT_PEER_SIDE, &record, sizeof(record), &record, sizeof(record));
  if (hr != S_OK) return hr;
  if (set != 0) {
    m_peerSide = *side;
  } else {
    *side = static_cast<int>(record.value);
  }
  return S_OK;
}

HRESULT CTditKernelService::EdgeState(int set, int* side) {
  tdit::TditValueRecord record{static_cast<BYTE>(set), {}, static_cast<ULONG>(*side)};
  const HRESULT hr = Control(IOCTL_TDIT_EDGE_STATE, &record, sizeof(record), &record, sizeof(record));
  if (hr == S_OK && set == 0) *side = static_cast<int>(record.value);
  return hr;
}

void CTditKernelService::ClearEdgeState(bool always) {
  if (!always && m_edgeState == 0) return;
  m_edgeState = 0;
  int zero = 0;
  EdgeState(1, &zero);
}

void CTditKernelService::SetMonitorActive(int active) {
  Hold hold(&m_stateLock);
  m_monitorActive = active;
  if (active == 0) ClearEdgeState(false);
}

// ---- The message window ----

HRESULT CTditKernelService::OnMessage(IKQ_Window*, HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_DISPLAYCHANGE) SetEvent(m_events[kDisplayChange]);
  return S_OK;
}

HRESULT CTditKernelService::RegisterWindowCallback() {
  Hold hold(&m_windowLock);
  if (m_windowCallbackRegistered != 0) return S_OK;
  if (m_window == nullptr || FAILED(m_window->RegisterCallback(WM_DISPLAYCHANGE, this))) return E_FAIL;
  m_windowCallbackRegistered = 1;
  return S_OK;
}

void CTditKernelService::UnregisterWindowCallback() {
  Hold hold(&m_windowLock);
  if (m_windowCallbackRegistered == 0) return;
  m_window->UnregisterCallback(WM_DISPLAYCHANGE, this);
  m_windowCallbackRegistered = 0;
}

// ---- The monitor ----

HRESULT CTditKernelService::StartMonitor() {
  Hold hold(&m_objectLock);
  if (m_thread != nullptr) return S_OK;
  for (HANDLE event : m_events) ResetEvent(event);
  InterlockedExchange(&m_running, 1);
  m_thread = CreateThread(nullptr, 0, &CTditKernelService::MonitorThreadStart, this, 0, &m_threadId);
  if (m_thread != nullptr) return S_OK;
  InterlockedExchange(&m_running, 0);
  return E_OUTOFMEMORY;
}

void CTditKernelService::StopMonitor() {
  InterlockedExchange(&m_running, 0);
  HANDLE thread = nullptr;
  {
    Hold hold(&m_objectLock);
    thread = m_thread;
    m_thread = nullptr;
    if (thread != nullptr) SetEvent(m_events[kStop]);
  }
  if (thread == nullptr) return;
  if (GetCurrentThreadId() == m_threadId) {
    // The proxy's last reference went on its own monitor thread (inside a call to the link): the
    // thread leaves as soon as that call returns, so it does here what it would do on leaving.
    UnregisterWindowCallback();
    Hold hold(&m_stateLock);
    ClearEdgeState(false);
  } else {
    WaitForSingleObject(thread, INFINITE);
  }
  CloseHandle(thread);
}

DWORD WINAPI CTditKernelService::MonitorThreadStart(LPVOID self) {
  static_cast<CTditKernelService*>(self)->MonitorThread();
  return 0;
}

void CTditKernelService::RefreshBounds() {
  m_bounds = tdit::ComputeDesktopBounds(DesktopMonitors(), tdit::PhysicalCursorPosEntry() != nullptr,
                                        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

void CTditKernelService::MonitorThread() {
  {
    Hold hold(&m_stateLock);
    ClearEdgeState(true);
    RefreshBounds();
  }
  RegisterWindowCallback();
  m_lastCursor = POINT{-1, -1};
  while (InterlockedCompareExchange(&m_running, 0, 0) != 0) {
    const DWORD woken = WaitForMultipleObjects(kEventCount, m_events, FALSE, kEdgeTestPeriodMs);
    if (woken == WAIT_OBJECT_0 + kStop) break;
    if (woken == WAIT_TIMEOUT) {
      Hold hold(&m_stateLock);
      RunEdgeTest();
      continue;
    }
    if (woken >= WAIT_OBJECT_0 + kEventCount) break;
    ResetEvent(m_events[woken - WAIT_OBJECT_0]);
    switch (woken - WAIT_OBJECT_0) {
      case kDisplayChange: {
        Hold hold(&m_stateLock);
        RefreshBounds();
        break;
      }
      case kPeerSide:
        if (!OnPeerSideEvent()) return;
        break;
      case kReturn:
        if (!OnReturnEvent()) return;
        break;
      case kGoRemote:
        if (!OnGoRemoteEvent()) return;
        break;
      default:
        break;
    }
  }
  UnregisterWindowCallback();
  Hold hold(&m_stateLock);
  ClearEdgeState(false);
}

bool CTditKernelService::OnPeerSideEvent() {
  int side = 0;
  {
    Hold hold(&m_stateLock);
    if (PeerSide(0, &side) == S_OK) m_peerSide = side;
    side = m_peerSide;
  }
  {
    Hold hold(&m_modeLock);
    if (m_forcedMode != 0) return true;
    m_mouseMode = 0;
    SetModes(0, 0, 0);
  }
  return CallLink([&](ITditKernelServiceCallback* link) {
    link->OnStateChanged(0);
    link->OnPeerSideChanged(side);
  });
}

// The modes change before the edge state is cleared: a cleared edge state shows the signal handled.
bool CTditKernelService::OnReturnEvent() {
  bool forced = false;
  {
    Hold hold(&m_modeLock);
    // A forced mode stays until the link or Switch(0) ends it.
    forced = m_forcedMode != 0;
    if (!forced) {
      m_mouseMode = 0;
      SetModes(0, 0, 0);
    }
  }
  {
    Hold hold(&m_stateLock);
    ClearEdgeState(true);
  }
  return forced || CallLink([](ITditKernelServiceCallback* link) { link->OnStateChanged(0); });
}

bool CTditKernelService::OnGoRemoteEvent() {
  bool forced = false;
  {
    Hold hold(&m_modeLock);
    forced = m_forcedMode != 0;
    if (!forced) {
      m_mouseMode = 2;
      SetModes(TDIT_MODE_REMOTE, TDIT_MODE_REMOTE, TDIT_MODE_LOCAL);
    }
  }
  {
    Hold hold(&m_stateLock);
    ClearEdgeState(true);
  }
  return forced || CallLink([](ITditKernelServiceCallback* link) { link->OnStateChanged(2); });
}

bool CTditKernelService::ReadCursor(POINT* cursor, const RECT** bounds) {
  *cursor = POINT{INT_MAX, INT_MAX};
  const tdit::PFN_GET_PHYSICAL_CURSOR_POS physical = tdit::PhysicalCursorPosEntry();
  bool read = physical != nullptr ? physical(cursor) != FALSE : GetCursorPos(cursor) != FALSE;
  *bounds = physical != nullptr ? &m_bounds.physical : &m_bounds.logical;
  if (read && cursor->x != INT_MAX && cursor->y != INT_MAX) return true;
  TditCursorRecord record{};
  if (Control(IOCTL_TDIT_CURSOR_POSITION, &record, sizeof(record), &record, sizeof(record)) != S_OK) return false;
  cursor->x = record.x;
  cursor->y = record.y;
  *bounds = record.physical != 0 ? &m_bounds.physical : &m_bounds.logical;
  return true;
}

void CTditKernelService::RunEdgeTest() {
  // The mode lock comes before the state lock, so the value is only read here.
  const int forced = __atomic_load_n(&m_forcedMode, __ATOMIC_ACQUIRE);
  if (m_monitorActive == 0 || forced != 0) {
    ClearEdgeState(false);
    return;
  }
  if (tdit::IsEmptyRect(m_bounds.logical)) return;
  int edge = 0;
  if (m_peerSide != 0) {
    POINT cursor{};
    const RECT* bounds = nullptr;
    if (!ReadCursor(&cursor, &bounds)) return;
    if (cursor.x == INT_MAX || cursor.y == INT_MAX) return;
    if (cursor.x == m_lastCursor.x && cursor.y == m_lastCursor.y) return;
    m_lastCursor = cursor;
    edge = tdit::EdgeStateAt(cursor, *bounds, m_peerSide);
  }
  if (edge == m_edgeState) return;
  m_edgeState = edge;
  EdgeState(1, &edge);
}
