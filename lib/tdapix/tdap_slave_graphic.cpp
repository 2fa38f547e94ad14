#include "tdap_slave_graphic.h"

#include <memory>
#include <new>
#include <vector>

#include "kq_unknown.h"
#include "tdap_display_topology.h"
#include "tdap_frame_reader.h"
#include "tdap_library.h"
#include "tdap_lock_hold.h"
#include "tdap_metro_style_preventer.h"
#include "tdap_monitor_announcer.h"
#include "tdap_os_class.h"
#include "tdap_power_policy.h"
#include "tdap_viewer_window.h"

namespace {

using tdap::LockHold;

constexpr BYTE kOsClassVista = 8;
constexpr BYTE kOsClassWindows8 = 12;
constexpr int kSlaveMode = TDST_LINK_MODE_SLAVE;
constexpr int kHiddenCursorCount = -2;
constexpr int kShownCursorCount = 1;
constexpr USHORT kLeftWindowsKey = 0xE05B;
constexpr USHORT kKeyD = 0x20;
constexpr BYTE kScanCodeKey = 4;
constexpr UINT kUnlimitedChunk = 0x7FFFFFFF;

// Windows+D: this computer shows its desktop while it shows the peer's.
constexpr TditKeyRecord kShowDesktopKeys[] = {
    {kScanCodeKey, 2, 0, kLeftWindowsKey, 0},
    {kScanCodeKey, 0, 0, kKeyD, 0},
    {kScanCodeKey, 1, 0, kKeyD, 0},
    {kScanCodeKey, 3, 0, kLeftWindowsKey, 0},
};

template <typename Interface>
void ReleaseOf(Interface*& pointer) {
  if (pointer != nullptr) pointer->Release();
  pointer = nullptr;
}

tdap::TdActivePath ActivePathOf(ITandorDisplayPath* path) {
  tdap::TdActivePath active;
  active.sourceId = path->GetSourceId();
  active.targetId = path->GetTargetId();
  active.gdiDisplayNumber = path->GetDisplayNumber();
  TdapPathMode mode{};
  path->GetMode(&mode);
  active.mode = {mode.width, mode.height, mode.bitsPerPixel, static_cast<USHORT>(path->GetRefreshRate()), mode.rotation,
                 0};
  path->GetPosition(&active.x, &active.y);
  active.deviceName = tdap::PathDeviceName(path);
  if (path->GetMonitorName(nullptr, 0) != 0) {
    active.edid.assign(tdap::kMonitorEdidSize, 0);
    active.edid.resize(path->GetEdid(active.edid.data(), tdap::kMonitorEdidSize));
  }
  return active;
}

std::vector<tdap::TdActivePath> ActivePathsOf(ITandorDisplayTopology* topology) {
  std::vector<tdap::TdActivePath> paths;
  const ULONG count = topology->GetPathCount();
  for (ULONG i = 0; i < count; ++i) {
    ITandorDisplayPath* path = nullptr;
    if (FAILED(topology->GetPath(&path, i)) || path == nullptr) continue;
    if (path->IsActive() && path->HasMode()) paths.push_back(ActivePathOf(path));
    path->Release();
  }
  return paths;
}

// The viewers scale the peer's frames by the primary monitor's mode against the screen size.
void SetScaleFromPrimary(const std::vector<tdap::TdActivePath>& paths) {
  for (const tdap::TdActivePath& path : paths) {
    if (path.x != 0 || path.y != 0) continue;
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    if (path.mode.width != 0 && path.mode.height != 0 && cx != 0 && cy != 0)
      tdap::SetViewerScale(static_cast<float>(cx) / path.mode.width, static_cast<float>(cy) / path.mode.height);
    return;
  }
}

// Chunk limits of the frame channel's transfers, from [slave] of the settings file.
ULONG FrameChunkSetting(const WCHAR* key) {
  const WCHAR* file = tdap::SettingsPath();
  const UINT value = file == nullptr || file[0] == 0 ? kUnlimitedChunk : GetPrivateProfileIntW(u"slave", key, kUnlimitedChunk, file);
  return value != 0 ? value : kUnlimitedChunk;
}

class CTandorSlaveGraphic : public KQC_Unknown,
                            public ITandorSlaveGraphicCtrl,
                            public ITandorSlaveGraphic,
                            private tdap::TdFrameViewers {
 public:
  CTandorSlaveGraphic() : KQC_Unknown(nullptr) { InitializeCriticalSection(&m_lock); }
  ~CTandorSlaveGraphic() override {
    Uninit();
    DeleteCriticalSection(&m_lock);
  }

  KQ_FORWARD_IUNKNOWN()

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_ITandorSlaveGraphicCtrl) || IsEqualGUID(riid, IID_ITandorGraphicCtrl))
      return GetInterface(static_cast<ITandorSlaveGraphicCtrl*>(this), ppv);
    if (IsEqualGUID(riid, IID_ITandorSlaveGraphic)) return GetInterface(static_cast<ITandorSlaveGraphic*>(this), ppv);
    return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Init(ITandorInputAgent* agent, ITandorSocket* channel, const WCHAR* devicePath, HWND notifyWindow) {
    if (agent == nullptr || channel == nullptr || devicePath == nullptr || devicePath[0] == 0) return E_INVALIDARG;
    m_agent = agent;
    m_channel = channel;
    for (; *devicePath != 0; ++devicePath) m_devicePath.push_back(*devicePath);
    m_devicePath.push_back(0);
    m_announcer = std::make_unique<tdap::TdMonitorAnnouncer>(notifyWindow);
    // Without its frame channel the slave still announces its monitors; their viewers stay dark.
    m_frames = std::make_unique<tdap::TdFrameReader>(static_cast<tdap::TdFrameViewers*>(this));
    m_frames->Start(m_devicePath.data(), FrameChunkSetting(u"MaxRecvPacketSize"), FrameChunkSetting(u"MaxSendPacketSize"));
    // Without powrprof's scheme functions the monitor and screen saver are still kept at bay.
    if (tdap::GetOsClass() < kOsClassVista || FAILED(CreateTandorVistaPowerPolicy(&m_power))) {
      const HRESULT hr = CreateTandorXpPowerPolicy(&m_power);
      if (FAILED(hr)) return hr;
    }
    m_initialised = true;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetLinkMode(int mode) override {
    bool readAgain = false;
    {
      LockHold hold(m_lock);
      if (mode == m_state) return S_OK;
      if (mode == TDST_LINK_MODE_MASTER) m_readingRefused = true;
      if (mode == kSlaveMode) {
        Enter();
        readAgain = m_readingRefused;
        m_readingRefused = false;
      } else if (m_state == kSlaveMode) {
        Leave();
      }
      m_state = mode;
    }
    // The driver is in mode 2 by now: a reading that mode 1 refused starts again. Outside the
    // lock, which the old reading's thread may be waiting for. A reading that mode 1 never saw
    // is kept: replacing it could drop what it has already taken of the peer's first messages.
    if (readAgain && m_frames != nullptr) m_frames->Reopen();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE NotifyDisplayChange() override {
    LockHold hold(m_lock);
    if (m_initialised && !m_shuttingDown && m_state == kSlaveMode) RefreshMonitors();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Shutdown() override {
    {
      LockHold hold(m_lock);
      m_shuttingDown = true;
    }
    // Its receive thread may be waiting for the lock: the channel stops outside it.
    if (m_frames != nullptr) m_frames->Stop();
    LockHold hold(m_lock);
    m_announcer->ReleaseAll();
    if (m_state == kSlaveMode && m_snapshot != nullptr) m_snapshot->Commit();
    ReleaseOf(m_snapshot);
    return S_OK;
  }

 private:
  ITandorVirtualDisplay* ViewerFor(ULONG displayId, std::vector<TDBUS_DISPLAY_MODE>* modes) override {
    LockHold hold(m_lock);
    if (!m_initialised || m_shuttingDown || m_announcer == nullptr) return nullptr;
    if (modes != nullptr) *modes = m_announcer->ViewerModes(displayId);
    return m_announcer->GetViewer(displayId);
  }

  ITandorDisplayTopology* TakeTopology() {
    ITandorDisplayTopology* topology = nullptr;
    return SUCCEEDED(CreateDisplayTopology(&topology, nullptr, m_devicePath.data(), nullptr, 0)) ? topology : nullptr;
  }

  void Enter() {
    ReleaseOf(m_snapshot);
    m_snapshot = TakeTopology();
    while (ShowCursor(FALSE) > kHiddenCursorCount) {
    }
    if (ITditKeyboardControl* keyboard = m_agent->GetKeyboardControl()) {
      keyboard->SendKeys(static_cast<BYTE>(sizeof(kShowDesktopKeys) / sizeof(kShowDesktopKeys[0])), kShowDesktopKeys);
      keyboard->Release();
    }
    if (tdap::GetOsClass() >= kOsClassWindows8) CreateTandorMetroStylePreventer(&m_preventer, nullptr, m_agent);
    if (m_power != nullptr) m_power->Apply();
  }

  void Leave() {
    ReleaseOf(m_preventer);
    if (m_power != nullptr) m_power->Restore();
    m_announcer->ReleaseAll();
    while (ShowCursor(TRUE) < kShownCursorCount) {
    }
    if (m_snapshot != nullptr) m_snapshot->Commit();
    ReleaseOf(m_snapshot);
  }

  void RefreshMonitors() {
    if (m_preventer != nullptr) m_preventer->DisplayChange();
    ITandorDisplayTopology* topology = TakeTopology();
    if (topology == nullptr) return;
    const std::vector<tdap::TdActivePath> paths = ActivePathsOf(topology);
    topology->Release();
    SetScaleFromPrimary(paths);
    m_announcer->Refresh(m_channel, true, paths);
  }

  void Uninit() {
    EnterCriticalSection(&m_lock);
    m_shuttingDown = true;
    m_initialised = false;
    LeaveCriticalSection(&m_lock);
    m_frames.reset();
    EnterCriticalSection(&m_lock);
    if (m_state == kSlaveMode && m_power != nullptr) m_power->Restore();
    ReleaseOf(m_power);
    ReleaseOf(m_preventer);
    if (m_announcer != nullptr) m_announcer->ReleaseAll();
    if (m_state == kSlaveMode && m_snapshot != nullptr) m_snapshot->Commit();
    ReleaseOf(m_snapshot);
    m_state = TDST_LINK_MODE_OFF;
    LeaveCriticalSection(&m_lock);
    m_announcer.reset();
  }

  CRITICAL_SECTION m_lock;
  ITandorInputAgent* m_agent = nullptr;
  ITandorSocket* m_channel = nullptr;
  std::vector<WCHAR> m_devicePath;
  std::unique_ptr<tdap::TdMonitorAnnouncer> m_announcer;
  std::unique_ptr<tdap::TdFrameReader> m_frames;
  bool m_readingRefused = false;  // mode 1 came since the reading started: the driver refused it
  ITandorPowerPolicy* m_power = nullptr;
  ITandorGraphic* m_preventer = nullptr;
  ITandorDisplayTopology* m_snapshot = nullptr;
  int m_state = -1;
  bool m_initialised = false, m_shuttingDown = false;
};

}  // namespace

HRESULT CreateTandorSlaveGraphic(ITandorGraphicCtrl** out, ITandorInputAgent* agent, ITandorSocket* channel,
                                 const WCHAR* devicePath, HWND notifyWindow, bool) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorSlaveGraphic(), IID_ITandorGraphicCtrl, reinterpret_cast<void**>(out),
                        [&](CTandorSlaveGraphic* slave) { return slave->Init(agent, channel, devicePath, notifyWindow); });
}
