#include "tdap_metro_style_preventer.h"

#include <mutex>
#include <new>

#include <objbase.h>
#include <shobjidl.h>

#include "kq_unknown.h"
#include "tdap_stoppable_thread.h"

namespace {

constexpr DWORD kWatchPeriodMs = 1500;
constexpr size_t kMonitorSlots = 32;

// Windows+D as scan codes: left Windows down (extended), D down, D up, left Windows up.
const TditKeyRecord kShowDesktopKeys[4] = {
    {4, 2, 0, 0xE05B, 0},
    {4, 0, 0, 0x20, 0},
    {4, 1, 0, 0x20, 0},
    {4, 3, 0, 0xE05B, 0},
};

struct MonitorVisibility {
  HMONITOR monitor = nullptr;
  RECT rect{};
  MONITOR_APP_VISIBILITY state = MAV_UNKNOWN;
};

class CTandorMetroStylePreventer;

// What the shell's service holds: a sink with its own count that forwards to the preventer until
// the watcher lets it go. Were the service to hold the preventer itself, the client's last
// Release would never end it, nor its thread.
class VisibilitySink final : public IAppVisibilityEvents {
 public:
  explicit VisibilitySink(CTandorMetroStylePreventer* owner) : m_owner(owner) {}
  virtual ~VisibilitySink() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IAppVisibilityEvents)) return E_NOINTERFACE;
    *ppv = static_cast<IAppVisibilityEvents*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_count)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&m_count);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }
  HRESULT STDMETHODCALLTYPE AppVisibilityOnMonitorChanged(HMONITOR monitor, MONITOR_APP_VISIBILITY previous,
                                                          MONITOR_APP_VISIBILITY current) override;
  HRESULT STDMETHODCALLTYPE LauncherVisibilityChange(BOOL visible) override;
  void Detach() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_owner = nullptr;
  }

 private:
  std::mutex m_lock;
  CTandorMetroStylePreventer* m_owner;
  volatile LONG m_count = 1;
};

class CTandorMetroStylePreventer : public KQC_Unknown, public IAppVisibilityEvents, public ITandorGraphic {
 public:
  CTandorMetroStylePreventer() : KQC_Unknown(nullptr) {
    InitializeCriticalSection(&m_stateLock);
  }
  ~CTandorMetroStylePreventer() override {
    m_watcher.Stop();
    CloseEvents();
    DeleteCriticalSection(&m_stateLock);
  }

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_ITandorGraphic)) return GetInterface(static_cast<ITandorGraphic*>(this), ppv);
    if (IsEqualGUID(riid, IID_IAppVisibilityEvents)) return GetInterface(static_cast<IAppVisibilityEvents*>(this), ppv);
    return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Init(ITandorInputAgent* agent) {
    if (agent == nullptr) return E_INVALIDARG;
    m_agent = agent;
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_displayEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_visibilityEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HRESULT hr = E_OUTOFMEMORY;
    if (m_stopEvent && m_displayEvent && m_visibilityEvent) {
      hr = m_watcher.Start(&CTandorMetroStylePreventer::ThreadProc, this, m_stopEvent,
                           {m_displayEvent, m_visibilityEvent});
    }
    if (FAILED(hr)) {
      m_watcher.Stop();
      CloseEvents();
    }
    return hr;
  }

  // ITandorGraphic
  HRESULT STDMETHODCALLTYPE DisplayChange() override {
    SetEvent(m_displayEvent);
    return S_OK;
  }

  // IAppVisibilityEvents: only store and wake the watcher.
  HRESULT STDMETHODCALLTYPE AppVisibilityOnMonitorChanged(HMONITOR monitor, MONITOR_APP_VISIBILITY,
                                                          MONITOR_APP_VISIBILITY current) override {
    EnterCriticalSection(&m_stateLock);
    for (MonitorVisibility& entry : m_monitors) {
      if (entry.monitor == monitor && monitor != nullptr) {
        entry.state = current;
        break;
      }
    }
    const bool wake = NoteVisibilityLocked();
    LeaveCriticalSection(&m_stateLock);
    if (wake) SetEvent(m_visibilityEvent);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LauncherVisibilityChange(BOOL visible) override {
    EnterCriticalSection(&m_stateLock);
    m_launcherVisible = visible != FALSE;
    const bool wake = NoteVisibilityLocked();
    LeaveCriticalSection(&m_stateLock);
    if (wake) SetEvent(m_visibilityEvent);
    return S_OK;
  }

 private:
  // Each turn from nothing visible to something visible owes one Windows+D, also when the turns
  // come faster than the watcher wakes (open, close, open again are two). True when one is owed.
  bool NoteVisibilityLocked() {
    bool visible = m_launcherVisible;
    for (const MonitorVisibility& entry : m_monitors) visible = visible || entry.state == MAV_APP_VISIBLE;
    if (visible && !m_visible) ++m_owedKeys;
    m_visible = visible;
    return m_owedKeys != 0;
  }

  void CloseEvents() {
    for (HANDLE* event : {&m_stopEvent, &m_displayEvent, &m_visibilityEvent}) {
      if (*event != nullptr) CloseHandle(*event);
      *event = nullptr;
    }
  }

  static DWORD WINAPI ThreadProc(LPVOID self) {
    static_cast<CTandorMetroStylePreventer*>(self)->WatcherThread();
    return 0;
  }

  // In the multithreaded apartment, so that the service's callbacks reach the sink from its own
  // thread: a single-threaded apartment that never pumps messages would never hear them.
  void WatcherThread() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    IAppVisibility* visibility = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_AppVisibility, nullptr, CLSCTX_INPROC_SERVER, IID_IAppVisibility,
                                   reinterpret_cast<void**>(&visibility)))) {
      Watch(visibility);
      visibility->Release();
    }
    CoUninitialize();
  }

  void Watch(IAppVisibility* visibility) {
    VisibilitySink* sink = new (std::nothrow) VisibilitySink(this);
    if (sink == nullptr) return;
    DWORD cookie = 0;
    const bool advised = SUCCEEDED(visibility->Advise(sink, &cookie));
    RefreshMonitors();
    QueryVisibility(visibility);
    while (m_watcher.Running()) {
      HANDLE waits[3] = {m_stopEvent, m_displayEvent, m_visibilityEvent};
      const DWORD woke = WaitForMultipleObjects(3, waits, FALSE, kWatchPeriodMs);
      if (woke == WAIT_OBJECT_0 || !m_watcher.Running()) break;
      if (woke == WAIT_OBJECT_0 + 1) {
        RefreshMonitors();
        QueryVisibility(visibility);
      }
      SendOwedKeys();
    }
    sink->Detach();
    if (advised) visibility->Unadvise(cookie);
    sink->Release();
  }

  // The table starts again from the desktop's monitors; what was visible stays known, so a
  // display change that changes no state sends nothing.
  void RefreshMonitors() {
    EnterCriticalSection(&m_stateLock);
    for (MonitorVisibility& entry : m_monitors) entry = MonitorVisibility{};
    EnumDisplayMonitors(nullptr, nullptr, &CTandorMetroStylePreventer::AddMonitor, reinterpret_cast<LPARAM>(this));
    LeaveCriticalSection(&m_stateLock);
  }

  static BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT rect, LPARAM self) {
    auto* preventer = reinterpret_cast<CTandorMetroStylePreventer*>(self);
    for (MonitorVisibility& entry : preventer->m_monitors) {
      if (entry.monitor != nullptr) continue;
      entry.monitor = monitor;
      if (rect != nullptr) entry.rect = *rect;
      break;
    }
    return TRUE;  // monitors beyond the table are left out
  }

  void QueryVisibility(IAppVisibility* visibility) {
    EnterCriticalSection(&m_stateLock);
    BOOL launcher = FALSE;
    if (SUCCEEDED(visibility->IsLauncherVisible(&launcher))) m_launcherVisible = launcher != FALSE;
    for (MonitorVisibility& entry : m_monitors) {
      if (entry.monitor == nullptr) continue;
      MONITOR_APP_VISIBILITY state = MAV_UNKNOWN;
      if (SUCCEEDED(visibility->GetAppVisibilityOnMonitor(entry.monitor, &state))) entry.state = state;
    }
    NoteVisibilityLocked();
    LeaveCriticalSection(&m_stateLock);
  }

  void SendOwedKeys() {
    EnterCriticalSection(&m_stateLock);
    LONG owed = m_owedKeys;
    m_owedKeys = 0;
    LeaveCriticalSection(&m_stateLock);
    if (owed == 0) return;
    ITditKeyboardControl* keyboard = m_agent->GetKeyboardControl();
    if (keyboard == nullptr) return;
    for (; owed > 0; --owed) keyboard->SendKeys(4, kShowDesktopKeys);
    keyboard->Release();
  }

  CRITICAL_SECTION m_stateLock;
  TdapStoppableThread m_watcher;
  ITandorInputAgent* m_agent = nullptr;  // the device's, which outlives its graphic objects
  HANDLE m_stopEvent = nullptr, m_displayEvent = nullptr, m_visibilityEvent = nullptr;
  MonitorVisibility m_monitors[kMonitorSlots];
  bool m_launcherVisible = false;
  bool m_visible = false;
  LONG m_owedKeys = 0;
};

HRESULT VisibilitySink::AppVisibilityOnMonitorChanged(HMONITOR monitor, MONITOR_APP_VISIBILITY previous,
                                                      MONITOR_APP_VISIBILITY current) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_owner == nullptr) return S_OK;
  return static_cast<IAppVisibilityEvents*>(m_owner)->AppVisibilityOnMonitorChanged(monitor, previous, current);
}

HRESULT VisibilitySink::LauncherVisibilityChange(BOOL visible) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_owner == nullptr) return S_OK;
  return static_cast<IAppVisibilityEvents*>(m_owner)->LauncherVisibilityChange(visible);
}

}  // namespace

HRESULT CreateTandorMetroStylePreventer(ITandorGraphic** out, void*, ITandorInputAgent* agent) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorMetroStylePreventer(), IID_ITandorGraphic,
                        reinterpret_cast<void**>(out),
                        [&](CTandorMetroStylePreventer* preventer) { return preventer->Init(agent); });
}
