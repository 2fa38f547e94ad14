#include "tdap_master_topology.h"

#include <cstring>

#include "tdap_os_class.h"

namespace tdap {
namespace {

constexpr BYTE kOsClassWindows7 = 10;
constexpr WORD kDevModeSize = 220;
// Windows takes a moment to let go of the detached devices.
constexpr DWORD kDetachSettleMs = 100;

static_assert(sizeof(TdMonitorMode) == sizeof(TdapPathMode));

TdMonitorMode MonitorModeOf(const TdapPathMode& mode) {
  TdMonitorMode m{};
  std::memcpy(&m, &mode, sizeof(m));
  return m;
}

TdapPathMode PathModeOf(const TdMonitorMode& mode) {
  TdapPathMode m{};
  std::memcpy(&m, &mode, sizeof(m));
  return m;
}

void ReadRemoteFields(ITandorDisplayPath* path, TdPathRecord& record) {
  ITandorRemoteDisplay* remote = nullptr;
  if (FAILED(path->QueryInterface(IID_ITandorRemoteDisplay, reinterpret_cast<void**>(&remote))) || remote == nullptr)
    return;
  record.remoteDisplayId = static_cast<LONG>(remote->GetRemoteDisplayId());
  SHORT width = 0, height = 0, bits = 0;
  remote->GetRemoteMode(&width, &height, &bits);
  record.remoteWidth = static_cast<USHORT>(width);
  record.remoteHeight = static_cast<USHORT>(height);
  record.remoteBitsPerPixel = static_cast<USHORT>(bits);
  remote->GetRemotePosition(&record.remoteX, &record.remoteY);
  remote->Release();
}

TdPathRecord RecordOf(ITandorDisplayPath* path) {
  TdPathRecord record;
  record.active = path->IsActive() != FALSE;
  record.sourceId = path->GetSourceId();
  record.targetId = path->GetTargetId();
  record.hasMode = path->HasMode() != FALSE;
  if (record.hasMode) {
    TdapPathMode mode{};
    path->GetMode(&mode);
    record.mode = MonitorModeOf(mode);
    path->GetPosition(&record.x, &record.y);
  }
  record.gdiDeviceName = PathDeviceName(path);
  ReadRemoteFields(path, record);
  return record;
}

void DetachGdiDevice(const std::u16string& deviceName) {
  DEVMODEW none{};
  none.dmSize = kDevModeSize;
  none.dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
  ChangeDisplaySettingsExW(deviceName.c_str(), &none, nullptr, CDS_UPDATEREGISTRY | CDS_RESET, nullptr);
}

}  // namespace

std::vector<TdapRemoteDisplaySlot> TopologySlotsOf(const TdRemoteDisplayTable& table) {
  std::vector<TdapRemoteDisplaySlot> slots(kRemoteDisplaySlots);
  for (ULONG i = 0; i < kRemoteDisplaySlots; ++i) {
    const TdRemoteDisplaySlot& from = table.Slot(i);
    TdapRemoteDisplaySlot& to = slots[i];
    // The factory copies what it keeps; it never writes through the pointer.
    to.descriptor = from.descriptor.empty() ? nullptr : const_cast<BYTE*>(from.descriptor.data());
    to.capacity = static_cast<ULONG>(from.descriptor.size());
    to.length = from.length;
    to.width = from.width;
    to.height = from.height;
    to.bitsPerPixel = from.bitsPerPixel;
    to.refreshRate = from.refresh;
    to.x = from.x;
    to.y = from.y;
    to.linkDisplayNumber = from.linkDisplayNumber;
    to.peerDisplayNumber = from.peerDisplayNumber;
  }
  return slots;
}

bool ReadPathRecords(ITandorDisplayTopology* topology, std::vector<TdPathRecord>& records) {
  records.clear();
  const ULONG count = topology->GetPathCount();
  for (ULONG i = 0; i < count; ++i) {
    ITandorDisplayPath* path = nullptr;
    if (FAILED(topology->GetPath(&path, i)) || path == nullptr) {
      records.clear();
      return false;
    }
    records.push_back(RecordOf(path));
    path->Release();
  }
  return true;
}

TdTopologyOfDevice::TdTopologyOfDevice(const WCHAR* devicePath) {
  for (; devicePath != nullptr && *devicePath != 0; ++devicePath) m_devicePath.push_back(*devicePath);
  m_devicePath.push_back(0);
}

TdTopologyOfDevice::~TdTopologyOfDevice() {
  Drop(m_snapshot);
  Drop(m_fresh);
}

void TdTopologyOfDevice::Drop(ITandorDisplayTopology*& topology) {
  if (topology != nullptr) topology->Release();
  topology = nullptr;
}

HRESULT TdTopologyOfDevice::Create(const TdRemoteDisplayTable& slots, ITandorDisplayTopology** out) {
  const std::vector<TdapRemoteDisplaySlot> table = TopologySlotsOf(slots);
  return CreateDisplayTopology(out, nullptr, m_devicePath.data(), table.data(), static_cast<ULONG>(table.size()));
}

bool TdTopologyOfDevice::TakeSnapshot(const TdRemoteDisplayTable& slots, std::vector<TdPathRecord>& saved) {
  Drop(m_snapshot);
  if (FAILED(Create(slots, &m_snapshot))) return false;
  return ReadPathRecords(m_snapshot, saved);
}

void TdTopologyOfDevice::RestoreSnapshot() {
  if (m_snapshot == nullptr) return;
  if (GetOsClass() < kOsClassWindows7) DetachRemoteGdiDevices();
  m_snapshot->Commit();
}

void TdTopologyOfDevice::DetachRemoteGdiDevices() {
  // The fresh topology of the last arrangement knows the remote displays.
  if (m_fresh == nullptr) return;
  m_fresh->Refresh();
  std::vector<TdPathRecord> paths;
  if (!ReadPathRecords(m_fresh, paths)) return;
  bool detached = false;
  for (const TdPathRecord& path : paths) {
    if (!path.IsRemote() || !path.active || path.gdiDeviceName.empty()) continue;
    DetachGdiDevice(path.gdiDeviceName);
    detached = true;
  }
  if (!detached) return;
  ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
  Sleep(kDetachSettleMs);
}

void TdTopologyOfDevice::DropSnapshot() {
  Drop(m_snapshot);
  Drop(m_fresh);
}

bool TdTopologyOfDevice::CapturePaths(const TdRemoteDisplayTable& slots, std::vector<TdPathRecord>& paths) {
  Drop(m_fresh);
  if (FAILED(Create(slots, &m_fresh))) return false;
  return ReadPathRecords(m_fresh, paths);
}

void TdTopologyOfDevice::CommitPaths(const std::vector<TdPathRecord>& paths) {
  if (m_fresh == nullptr || m_fresh->GetPathCount() != paths.size()) return;
  for (ULONG i = 0; i < paths.size(); ++i) {
    ITandorDisplayPath* path = nullptr;
    if (FAILED(m_fresh->GetPath(&path, i)) || path == nullptr) continue;
    const TdPathRecord& record = paths[i];
    path->SetActive(record.active ? 1 : 0);
    if (record.active && record.hasMode) {
      const TdapPathMode mode = PathModeOf(record.mode);
      path->SetMode(&mode);
    }
    if (record.active) path->SetPosition(record.x, record.y);
    path->Release();
  }
  m_fresh->Commit();
}

}  // namespace tdap
