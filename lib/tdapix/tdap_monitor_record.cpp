#include "tdap_monitor_record.h"

#include <strsafe.h>

#include <algorithm>
#include <cstring>

#include "tdap_display_descriptor.h"
#include "tdap_edid.h"

namespace tdap {
namespace {

constexpr WORD kDevModeSize = 220;

bool HasTarget(const TdMonitorRecord& record, ULONG targetId) {
  return std::find(record.targetIds, record.targetIds + kMonitorSlots, targetId) != record.targetIds + kMonitorSlots;
}

void AddTarget(TdMonitorRecord& record, ULONG targetId) {
  if (targetId == 0 || HasTarget(record, targetId)) return;
  ULONG* free = std::find(record.targetIds, record.targetIds + kMonitorSlots, 0u);
  if (free == record.targetIds + kMonitorSlots) return;
  *free = targetId;
  ++record.targetCount;
}

bool SameTargets(const TdMonitorRecord& old, const TdMonitorRecord& fresh) {
  if (old.targetCount != fresh.targetCount) return false;
  for (ULONG id : fresh.targetIds)
    if (id != 0 && !HasTarget(old, id)) return false;
  return true;
}

// A mode the descriptor may list; portrait modes are counted as landscape.
bool TakeDescriptorMode(const DEVMODEW& mode, TDBUS_DISPLAY_MODE& out) {
  if (mode.dmPelsWidth == 0 || mode.dmPelsHeight == 0 || mode.dmDisplayFrequency == 0 || mode.dmBitsPerPel != 32)
    return false;
  const DWORD width = std::max(mode.dmPelsWidth, mode.dmPelsHeight);
  const DWORD height = std::min(mode.dmPelsWidth, mode.dmPelsHeight);
  out = {static_cast<USHORT>(width), static_cast<USHORT>(height), 32, static_cast<USHORT>(mode.dmDisplayFrequency)};
  return true;
}

}  // namespace

void FillMonitorTable(const std::vector<TdActivePath>& paths, TdMonitorRecord (&table)[kMonitorSlots]) {
  for (TdMonitorRecord& record : table) record = TdMonitorRecord{};
  for (const TdActivePath& path : paths) {
    if (path.sourceId >= kMonitorSlots) continue;
    TdMonitorRecord& record = table[path.sourceId];
    record.present = true;
    record.gdiDisplayNumber = path.gdiDisplayNumber;
    record.mode = path.mode;
    record.x = path.x;
    record.y = path.y;
    if (record.deviceName[0] == 0)
      StringCchCopyW(record.deviceName, kMonitorNameChars, reinterpret_cast<LPCWSTR>(path.deviceName.c_str()));
    if (record.edidLength == 0 && !path.edid.empty()) {
      record.edidLength = std::min<ULONG>(static_cast<ULONG>(path.edid.size()), kMonitorEdidSize);
      std::memcpy(record.edid, path.edid.data(), record.edidLength);
    }
    AddTarget(record, path.targetId);
  }
}

MonitorChange CompareMonitor(const TdMonitorRecord& old, const TdMonitorRecord& fresh) {
  if (!fresh.present) return old.present ? MonitorChange::kRemoved : MonitorChange::kNone;
  if (!old.present || !SameTargets(old, fresh)) return MonitorChange::kChanged;
  return old.x != fresh.x || old.y != fresh.y ? MonitorChange::kMoved : MonitorChange::kNone;
}

void CopyMonitorRecord(TdMonitorRecord& kept, const TdMonitorRecord& fresh) {
  std::vector<BYTE> descriptor = std::move(kept.descriptor);
  const bool announced = kept.announced;
  kept = fresh;
  kept.descriptor = std::move(descriptor);
  kept.announced = announced;
}

std::vector<TDBUS_DISPLAY_MODE> EnumerateDescriptorModes(const WCHAR* deviceName) {
  std::vector<TDBUS_DISPLAY_MODE> modes;
  DEVMODEW mode{};
  mode.dmSize = kDevModeSize;
  for (DWORD index = 0; EnumDisplaySettingsW(deviceName, index, &mode); ++index) {
    TDBUS_DISPLAY_MODE taken{};
    if (TakeDescriptorMode(mode, taken)) modes.push_back(taken);
    mode = DEVMODEW{};
    mode.dmSize = kDevModeSize;
  }
  return modes;
}

std::vector<BYTE> BuildMonitorDescriptor(ULONG displayId, TdMonitorRecord& record,
                                         const std::vector<TDBUS_DISPLAY_MODE>& modes) {
  const std::vector<TDBUS_DISPLAY_MODE> listed = AscendingUniqueModes(modes);
  if (IsUsableRegistryEdid(record.edid, record.edidLength)) {
    RewriteRangeLimits(record.edid);
  } else {
    char name[16] = {}, serial[24] = {};
    StringCchPrintfA(name, sizeof(name), "Tandor-%02ld", static_cast<LONG>(displayId));
    StringCchPrintfA(serial, sizeof(serial), "%08lX-%02lX", static_cast<ULONG>(record.gdiDisplayNumber),
                     static_cast<ULONG>(displayId));
    BuildSyntheticEdid(record.edid, kMonitorEdidSize, listed.data(), static_cast<ULONG>(listed.size()), name, serial);
    record.edidLength = kMonitorEdidSize;
  }
  return BuildDisplayDescriptor(displayId, modes, record.edid, record.edidLength);
}

TdRemoteDisplayAttach MonitorAttachPayload(const TdMonitorRecord& record) {
  TdRemoteDisplayAttach attach{};
  attach.kind = kRemoteDisplayAttachKind;
  attach.descriptorLength = static_cast<USHORT>(record.descriptor.size());
  attach.width = record.mode.width;
  attach.height = record.mode.height;
  attach.bitsPerPixel = record.mode.bitsPerPixel;
  attach.refresh = static_cast<BYTE>(record.mode.refresh);
  attach.displayNumber = static_cast<BYTE>(record.gdiDisplayNumber);
  attach.x = record.x;
  attach.y = record.y;
  return attach;
}

}  // namespace tdap
