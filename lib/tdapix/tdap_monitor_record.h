// One monitor of the computer in link mode 2, as the slave side keeps it per display source
// (source ids 0 to 31): what the display topology said of its active paths, the descriptor it is
// announced with, and whether that announcement went out. A table of them is rebuilt from every
// display change and compared with the one before, which says per source whether its viewer moves
// or the monitor is announced again, or taken back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tdap_remote_display_message.h"
#include "tdbus_ioctl.h"

namespace tdap {

constexpr ULONG kMonitorSlots = 32;
constexpr ULONG kMonitorNameChars = 260;
constexpr ULONG kMonitorEdidSize = 512;

#pragma pack(push, 1)
// A monitor's mode as a display path gives it: the refresh in Hz, rotation 1 to 4.
struct TdMonitorMode {
  USHORT width, height, bitsPerPixel, refresh;
  BYTE rotation;
  BYTE zero;
};
#pragma pack(pop)
static_assert(sizeof(TdMonitorMode) == 10);

// What one active display path says of its monitor; the topology's paths are read into these.
struct TdActivePath {
  ULONG sourceId = 0;
  ULONG targetId = 0;
  LONG gdiDisplayNumber = 0;
  TdMonitorMode mode{};
  SHORT x = 0, y = 0;
  std::u16string deviceName;
  std::vector<BYTE> edid;  // the registry EDID (at most 512 bytes), empty without a monitor name
};

struct TdMonitorRecord {
  bool present = false;
  LONG gdiDisplayNumber = 0;
  TdMonitorMode mode{};
  SHORT x = 0, y = 0;
  WCHAR deviceName[kMonitorNameChars] = {};
  BYTE edid[kMonitorEdidSize] = {};
  ULONG edidLength = 0;
  ULONG targetCount = 0;
  ULONG targetIds[kMonitorSlots] = {};  // 0 = empty entry
  // Kept across refreshes: the announcement and what it was made with.
  std::vector<BYTE> descriptor;
  bool announced = false;
};

// A fresh table of the active `paths`: one record per source below 32, each clone's target added
// once, the device name and EDID of the source's first path that has them.
void FillMonitorTable(const std::vector<TdActivePath>& paths, TdMonitorRecord (&table)[kMonitorSlots]);

enum class MonitorChange {
  kNone,      // still there as it was
  kMoved,     // same targets, another position: its viewer moves
  kChanged,   // new or other targets: announced again
  kRemoved,   // gone: taken back
};

// What happened to a monitor between the `old` record and the `fresh` one.
MonitorChange CompareMonitor(const TdMonitorRecord& old, const TdMonitorRecord& fresh);

// Copies everything but the announcement state from `fresh` into `kept`.
void CopyMonitorRecord(TdMonitorRecord& kept, const TdMonitorRecord& fresh);

// The 32-bit modes of a GDI device as a descriptor lists them: EnumDisplaySettingsW's modes with
// non-zero size and frequency and 32 bits per pixel, portrait ones counted as landscape, in the
// device's order (duplicates kept).
std::vector<TDBUS_DISPLAY_MODE> EnumerateDescriptorModes(const WCHAR* deviceName);

// The descriptor of the monitor of source `displayId` with `modes`: its registry EDID with the
// range limits rewritten when it is usable, else a synthetic one named "Tandor-<id>", which then
// becomes the record's EDID (512 bytes).
std::vector<BYTE> BuildMonitorDescriptor(ULONG displayId, TdMonitorRecord& record,
                                         const std::vector<TDBUS_DISPLAY_MODE>& modes);

// The attach payload that announces `record` with its descriptor.
TdRemoteDisplayAttach MonitorAttachPayload(const TdMonitorRecord& record);

}  // namespace tdap
