// How the computer in link mode 1 arranges its desktop once the peer's monitors are attached: from
// the paths saved when link mode 1 began and the paths there are now, which paths are active with
// which mode and where. The peer's screen lies on one side (1 left, 2 top, 3 right, 4 bottom);
// the main display is this computer's (site 1), the peer's (site 2), or both primaries show one
// source with a shared mode (site 3). The result is written into the current paths; the caller
// hands them to the display topology and commits it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tdap_display_descriptor.h"
#include "tdap_monitor_record.h"
#include "tdap_remote_display_table.h"

namespace tdap {

constexpr LONG kNoRemoteDisplay = -1;

// One path as the topology gives it, and what the arrangement makes of it.
struct TdPathRecord {
  bool active = false;
  ULONG sourceId = 0, targetId = 0;
  bool hasMode = false;
  TdMonitorMode mode{};
  SHORT x = 0, y = 0;
  std::u16string gdiDeviceName;
  // Set when the path shows a remote display: its id, its size and place on the peer's desktop.
  LONG remoteDisplayId = kNoRemoteDisplay;
  USHORT remoteWidth = 0, remoteHeight = 0, remoteBitsPerPixel = 0;
  SHORT remoteX = 0, remoteY = 0;

  bool IsRemote() const { return remoteDisplayId != kNoRemoteDisplay; }
};

struct TdDesktopBounds {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};

// The union of the active saved paths.
TdDesktopBounds DesktopBoundsOf(const std::vector<TdPathRecord>& saved);

struct TdArrangementRequest {
  int side = 0;  // 1 to 4
  int site = 0;  // 1 to 3
  const std::vector<TdPathRecord>* saved = nullptr;
  TdDesktopBounds desktop;
  const TdRemoteDisplayTable* slots = nullptr;
  // The usable modes of the local primary's GDI device (for site 3).
  std::vector<TDBUS_DISPLAY_MODE> localPrimaryModes;
};

enum class ArrangementResult {
  kNotArranged,  // side or site out of range, or no local primary: nothing to do
  kArranged,     // every attached display has its place
  kPending,      // an attached display has no number or no path yet: to be tried again
};

// Arranges `paths` (the current ones) as `request` asks.
ArrangementResult ArrangeDesktop(const TdArrangementRequest& request, std::vector<TdPathRecord>& paths);

}  // namespace tdap
