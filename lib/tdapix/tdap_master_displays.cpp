#include "tdap_master_displays.h"

#include <algorithm>

#include "tdap_lock_hold.h"
#include "tdap_os_class.h"

namespace tdap {
namespace {

constexpr BYTE kOsClassWindows7 = 10;
constexpr DWORD kQuietMs = 1000, kOlderQuietMs = 2000;
constexpr WORD kDevModeSize = 220;

volatile LONG g_displaysArranged = 0;

bool SameMode(const TDBUS_DISPLAY_MODE& a, const TDBUS_DISPLAY_MODE& b) {
  return a.Width == b.Width && a.Height == b.Height && a.BitsPerPixel == b.BitsPerPixel && a.Frequency == b.Frequency;
}

}  // namespace

LONG DisplaysArranged() { return InterlockedCompareExchange(&g_displaysArranged, 0, 0); }

std::vector<TDBUS_DISPLAY_MODE> EnumerateUsableModes(const WCHAR* deviceName) {
  std::vector<TDBUS_DISPLAY_MODE> modes;
  DEVMODEW mode{};
  mode.dmSize = kDevModeSize;
  for (DWORD index = 0; EnumDisplaySettingsW(deviceName, index, &mode); ++index) {
    const bool usable = mode.dmPelsWidth != 0 && mode.dmPelsHeight != 0 && mode.dmDisplayFrequency != 0 &&
                        (mode.dmBitsPerPel == 16 || mode.dmBitsPerPel == 32);
    if (usable) {
      const TDBUS_DISPLAY_MODE m{static_cast<USHORT>(std::max(mode.dmPelsWidth, mode.dmPelsHeight)),
                                 static_cast<USHORT>(std::min(mode.dmPelsWidth, mode.dmPelsHeight)),
                                 static_cast<USHORT>(mode.dmBitsPerPel), static_cast<USHORT>(mode.dmDisplayFrequency)};
      if (std::none_of(modes.begin(), modes.end(), [&](const TDBUS_DISPLAY_MODE& k) { return SameMode(k, m); }))
        modes.push_back(m);
    }
    mode = DEVMODEW{};
    mode.dmSize = kDevModeSize;
  }
  return modes;
}

TdMasterDisplays::TdMasterDisplays(ITandorSocket* channel, TdTouchSlots* touch, TdMasterTopology* topology,
                                   DWORD quietMs)
    : m_channel(channel), m_touch(touch), m_topology(topology), m_quietMs(quietMs) {
  if (m_quietMs == 0) m_quietMs = GetOsClass() >= kOsClassWindows7 ? kQuietMs : kOlderQuietMs;
  InitializeCriticalSection(&m_lock);
}

TdMasterDisplays::~TdMasterDisplays() {
  StopWorker();
  {
    LockHold hold(m_lock);
    if (m_linkMode == 1) m_topology->DropSnapshot();
    m_slots.Clear();
  }
  DeleteCriticalSection(&m_lock);
}

HRESULT TdMasterDisplays::StartWorker() {
  if (m_worker != nullptr) return S_OK;
  m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_change = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_stop != nullptr && m_change != nullptr) m_worker = CreateThread(nullptr, 0, WorkerProc, this, 0, nullptr);
  if (m_worker != nullptr) return S_OK;
  StopWorker();
  return E_OUTOFMEMORY;
}

void TdMasterDisplays::StopWorker() {
  if (m_worker != nullptr) {
    SetEvent(m_stop);
    WaitForSingleObject(m_worker, INFINITE);
    CloseHandle(m_worker);
    m_worker = nullptr;
  }
  for (HANDLE* event : {&m_stop, &m_change}) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
}

DWORD WINAPI TdMasterDisplays::WorkerProc(LPVOID self) {
  static_cast<TdMasterDisplays*>(self)->Worker();
  return 0;
}

void TdMasterDisplays::Worker() {
  HANDLE waits[2] = {m_stop, m_change};
  for (;;) {
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    if (WaitForSingleObject(m_stop, m_quietMs) != WAIT_TIMEOUT) return;
    ArrangeOnce();
  }
}

void TdMasterDisplays::ArrangeOnce() {
  LockHold hold(m_lock);
  ++m_quietPeriods;
  if (m_linkMode != 1 || m_arranged || m_slots.AttachCount() == 0) return;
  m_slots.LearnDisplayNumbers(m_channel);
  TdArrangementRequest request;
  request.side = m_side;
  request.site = m_site;
  request.saved = &m_saved;
  request.desktop = m_desktop;
  request.slots = &m_slots;
  std::vector<TdPathRecord> paths;
  if (!m_topology->CapturePaths(m_slots, paths)) return;
  if (m_site == 3)
    for (const TdPathRecord& saved : m_saved)
      if (saved.active && saved.x == 0 && saved.y == 0 && !saved.IsRemote()) {
        request.localPrimaryModes = EnumerateUsableModes(saved.gdiDeviceName.c_str());
        break;
      }
  const ArrangementResult result = ArrangeDesktop(request, paths);
  m_arranged = result != ArrangementResult::kPending;
  if (result != ArrangementResult::kNotArranged && m_linkMode == 1) m_topology->CommitPaths(paths);
  if (m_arranged) InterlockedExchange(&g_displaysArranged, static_cast<LONG>(m_slots.AttachCount()));
}

void TdMasterDisplays::SetLinkMode(int mode) {
  LockHold hold(m_lock);
  if (mode == m_linkMode) return;
  if (mode == 1 || m_linkMode == 1) InterlockedExchange(&g_displaysArranged, 0);
  if (mode == 1) {
    m_arranged = false;
    m_slots.ResetAttachCount();
    m_saved.clear();
    if (!m_topology->TakeSnapshot(m_slots, m_saved)) m_saved.clear();
    m_desktop = DesktopBoundsOf(m_saved);
  } else if (m_linkMode == 1) {
    RestoreLocked();
    m_desktop = TdDesktopBounds{};
    m_slots.ResetAttachCount();
    m_saved.clear();
    m_topology->DropSnapshot();
    m_slots.FreeAll();
  }
  m_linkMode = mode;
}

void TdMasterDisplays::SetExtendedPosition(int side) {
  LockHold hold(m_lock);
  m_side = side;
}

void TdMasterDisplays::SetMainDisplaySite(int site) {
  LockHold hold(m_lock);
  m_site = site;
}

HRESULT TdMasterDisplays::Attach(const BYTE* payload, const BYTE* descriptor) {
  HRESULT hr;
  {
    LockHold hold(m_lock);
    hr = m_slots.Attach(m_channel, m_touch, m_linkMode == 1, payload, descriptor);
    // A display attached after the arrangement is placed too: the desktop is arranged again.
    if (SUCCEEDED(hr)) m_arranged = false;
  }
  if (SUCCEEDED(hr)) NotifyDisplayChange();
  return hr;
}

HRESULT TdMasterDisplays::Detach(ULONG displayId) {
  LockHold hold(m_lock);
  return m_slots.Detach(m_channel, m_touch, displayId);
}

void TdMasterDisplays::NotifyDisplayChange() {
  LockHold hold(m_lock);
  if (m_linkMode == 1 && m_change != nullptr) SetEvent(m_change);
}

void TdMasterDisplays::RestoreTopology() {
  LockHold hold(m_lock);
  RestoreLocked();
}

void TdMasterDisplays::RestoreLocked() {
  if (m_linkMode == 1) m_topology->RestoreSnapshot();
}

void TdMasterDisplays::Shutdown() {
  LockHold hold(m_lock);
  m_slots.Clear();
}

TdRemoteDisplayTable TdMasterDisplays::CopySlots() {
  LockHold hold(m_lock);
  return m_slots;
}

ULONG TdMasterDisplays::QuietPeriodsEnded() {
  LockHold hold(m_lock);
  return m_quietPeriods;
}

int TdMasterDisplays::LinkMode() {
  LockHold hold(m_lock);
  return m_linkMode;
}

}  // namespace tdap
