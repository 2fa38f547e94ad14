#include "tdap_desktop_arrangement.h"

#include <algorithm>

namespace tdap {
namespace {

constexpr ULONG kTargetNumberBits = 0x7F;
constexpr ULONG kRemoteTargetBase = 0x55443300;
constexpr ULONG kTargetIgnoredBit = 0x80;
constexpr TdMonitorMode kFallbackSharedMode{1024, 768, 32, 60, 1, 0};

TdPathRecord* FindPath(std::vector<TdPathRecord>& paths, ULONG sourceId, ULONG targetId) {
  for (TdPathRecord& p : paths)
    if (p.sourceId == sourceId && p.targetId == targetId) return &p;
  return nullptr;
}

void Place(TdPathRecord& path, const TdMonitorMode& mode, LONG x, LONG y) {
  path.active = true;
  path.hasMode = true;
  path.mode = mode;
  path.x = static_cast<SHORT>(x);
  path.y = static_cast<SHORT>(y);
}

// The peer's primary: the active remote path at the peer's (0, 0), else any remote one there.
const TdPathRecord* PeerPrimary(const std::vector<TdPathRecord>& paths) {
  for (const TdPathRecord& p : paths)
    if (p.IsRemote() && p.active && p.remoteX == 0 && p.remoteY == 0) return &p;
  for (const TdPathRecord& p : paths)
    if (p.IsRemote() && p.remoteX == 0 && p.remoteY == 0) return &p;
  return nullptr;
}

// Grows `bounds` to hold the rectangle; the first rectangle sets it.
void Unite(TdDesktopBounds& bounds, bool& first, LONG left, LONG top, LONG right, LONG bottom) {
  if (first) {
    bounds = {left, top, right, bottom};
    first = false;
    return;
  }
  bounds.left = std::min(bounds.left, left);
  bounds.top = std::min(bounds.top, top);
  bounds.right = std::max(bounds.right, right);
  bounds.bottom = std::max(bounds.bottom, bottom);
}

TdDesktopBounds RemoteBoundsOf(const std::vector<TdPathRecord>& paths) {
  TdDesktopBounds b;
  bool first = true;
  for (const TdPathRecord& p : paths)
    if (p.IsRemote()) Unite(b, first, p.remoteX, p.remoteY, p.remoteX + p.remoteWidth, p.remoteY + p.remoteHeight);
  return b;
}

// A local path's place when the peer's monitors hold the main display.
POINT ShiftedBySide(int side, const TdPathRecord& saved, const TdDesktopBounds& desktop, const TdDesktopBounds& remote) {
  POINT at{saved.x, saved.y};
  if (side == 1) at.x = saved.x - desktop.left + remote.right;
  if (side == 2) at.y = saved.y - desktop.top + remote.bottom;
  if (side == 3) at.x = saved.x - desktop.right + remote.left;
  if (side == 4) at.y = saved.y - desktop.bottom + remote.top;
  return at;
}

// A remote path's place beside this computer's desktop.
POINT BesideTheDesktop(int side, const TdPathRecord& path, const TdDesktopBounds& desktop,
                       const TdDesktopBounds& remote) {
  POINT at{path.remoteX, path.remoteY};
  if (side == 1) at.x = desktop.left + path.remoteX - remote.right;
  if (side == 2) at.y = desktop.top + path.remoteY - remote.bottom;
  if (side == 3) at.x = desktop.right + path.remoteX - remote.left;
  if (side == 4) at.y = desktop.bottom + path.remoteY - remote.top;
  return at;
}

bool SourceActive(const std::vector<TdPathRecord>& paths, ULONG sourceId) {
  return std::any_of(paths.begin(), paths.end(), [&](const TdPathRecord& p) { return p.active && p.sourceId == sourceId; });
}

// Whether every display in use has a link display number and a path showing it.
bool EveryDisplayHasAPath(const TdRemoteDisplayTable& slots, const std::vector<TdPathRecord>& paths) {
  for (ULONG i = 0; i < kRemoteDisplaySlots; ++i) {
    const TdRemoteDisplaySlot& slot = slots.Slot(i);
    if (!slot.InUse()) continue;
    if (slot.linkDisplayNumber == kNoLinkDisplayNumber) return false;
    const ULONG target = kRemoteTargetBase + static_cast<ULONG>(slot.linkDisplayNumber);
    if (std::none_of(paths.begin(), paths.end(),
                     [&](const TdPathRecord& p) { return (p.targetId & ~kTargetIgnoredBit) == target; }))
      return false;
  }
  return true;
}

ArrangementResult ArrangeExtended(const TdArrangementRequest& r, std::vector<TdPathRecord>& paths) {
  const TdPathRecord* primary = PeerPrimary(paths);
  if (primary == nullptr) return ArrangementResult::kPending;  // the peer's monitors have no path yet
  const ULONG targetBase = primary->targetId & ~kTargetNumberBits;
  ULONG maxSource = 0;
  for (const TdPathRecord& p : paths) maxSource = std::max(maxSource, p.sourceId);
  const TdDesktopBounds remote = RemoteBoundsOf(paths);
  for (TdPathRecord& p : paths) p.active = false;

  for (const TdPathRecord& saved : *r.saved) {
    if (!saved.active || saved.IsRemote()) continue;
    TdPathRecord* path = FindPath(paths, saved.sourceId, saved.targetId);
    if (path == nullptr) continue;
    const POINT at = r.site == 1 ? POINT{saved.x, saved.y} : ShiftedBySide(r.side, saved, r.desktop, remote);
    Place(*path, saved.mode, at.x, at.y);
  }
  for (ULONG i = 0; i < kRemoteDisplaySlots; ++i) {
    const TdRemoteDisplaySlot& slot = r.slots->Slot(i);
    if (!slot.InUse() || slot.linkDisplayNumber == kNoLinkDisplayNumber) continue;
    const ULONG wanted = static_cast<ULONG>(slot.linkDisplayNumber) | targetBase;
    TdPathRecord* path = nullptr;
    for (ULONG s = 0; s <= maxSource && path == nullptr; ++s)
      if (!SourceActive(paths, s)) path = FindPath(paths, s, wanted);
    if (path == nullptr) continue;
    const TdMonitorMode mode{path->remoteWidth, path->remoteHeight, 32, path->mode.refresh, 1, 0};
    const POINT at = r.site == 1 ? BesideTheDesktop(r.side, *path, r.desktop, remote) : POINT{path->remoteX, path->remoteY};
    Place(*path, mode, at.x, at.y);
  }
  return ArrangementResult::kArranged;
}

bool SameMode(const TDBUS_DISPLAY_MODE& a, const TdMonitorMode& b, bool withFrequency) {
  return a.Width == b.width && a.Height == b.height && a.BitsPerPixel == b.bitsPerPixel &&
         (!withFrequency || a.Frequency == b.refresh);
}

bool ListsMode(const std::vector<TDBUS_DISPLAY_MODE>& modes, const TdMonitorMode& mode, bool withFrequency) {
  return std::any_of(modes.begin(), modes.end(), [&](const TDBUS_DISPLAY_MODE& m) { return SameMode(m, mode, withFrequency); });
}

// The mode both primaries can show: the largest the peer's monitor lists that the local primary
// has, else a mode already in use that the peer lists, else 1024 x 768.
TdMonitorMode SharedMode(const std::vector<TDBUS_DISPLAY_MODE>& peer, const std::vector<TDBUS_DISPLAY_MODE>& local,
                         const TdMonitorMode& current, const TdMonitorMode& saved) {
  for (bool withFrequency : {true, false}) {
    for (auto m = peer.rbegin(); m != peer.rend(); ++m) {
      const TdMonitorMode candidate{m->Width, m->Height, m->BitsPerPixel, m->Frequency, 1, 0};
      if (ListsMode(local, candidate, withFrequency)) return candidate;
    }
  }
  for (const TdMonitorMode& mode : {current, saved})
    for (bool withFrequency : {true, false})
      if (ListsMode(peer, mode, withFrequency)) return mode;
  return kFallbackSharedMode;
}

ArrangementResult ArrangeDuplicate(const TdArrangementRequest& r, std::vector<TdPathRecord>& paths) {
  const TdPathRecord* savedPrimary = nullptr;
  for (const TdPathRecord& s : *r.saved)
    if (s.active && s.x == 0 && s.y == 0 && !s.IsRemote()) {
      savedPrimary = &s;
      break;
    }
  if (savedPrimary == nullptr) return ArrangementResult::kNotArranged;
  TdPathRecord* local = FindPath(paths, savedPrimary->sourceId, savedPrimary->targetId);
  TdPathRecord* remote = nullptr;
  for (TdPathRecord& p : paths)
    if (p.IsRemote() && p.remoteX == 0 && p.remoteY == 0 && p.sourceId == savedPrimary->sourceId) {
      remote = &p;
      break;
    }
  if (local == nullptr) return ArrangementResult::kNotArranged;
  if (remote == nullptr) return ArrangementResult::kPending;

  const SHORT remoteX = remote->x, remoteY = remote->y;
  for (TdPathRecord& p : paths) {
    if (!p.active) continue;
    if (p.sourceId == local->sourceId || p.targetId == remote->targetId) p.active = false;
    if (p.IsRemote() && p.targetId != remote->targetId) {
      p.x = static_cast<SHORT>(p.x - remoteX);
      p.y = static_cast<SHORT>(p.y - remoteY);
    }
  }
  for (TdPathRecord& p : paths)
    if (p.sourceId == local->sourceId && (p.targetId == local->targetId || p.targetId == remote->targetId)) {
      p.active = true;
      p.x = p.y = 0;
    }

  const ULONG targetBase = remote->targetId & ~kTargetNumberBits;
  const TdRemoteDisplaySlot* slot = nullptr;
  for (ULONG i = 0; i < kRemoteDisplaySlots && slot == nullptr; ++i) {
    const TdRemoteDisplaySlot& s = r.slots->Slot(i);
    if (s.InUse() && s.linkDisplayNumber != kNoLinkDisplayNumber &&
        (static_cast<ULONG>(s.linkDisplayNumber) | targetBase) == remote->targetId)
      slot = &s;
  }
  if (slot == nullptr) return ArrangementResult::kArranged;
  const std::vector<TDBUS_DISPLAY_MODE> peerModes = DescriptorModes(slot->descriptor.data());
  TdMonitorMode mode = SharedMode(peerModes, local->gdiDeviceName.empty() ? std::vector<TDBUS_DISPLAY_MODE>{}
                                                                            : r.localPrimaryModes,
                                  local->mode, savedPrimary->mode);
  mode.rotation = local->mode.rotation;
  for (TdPathRecord* primary : {local, remote}) {
    primary->hasMode = true;
    primary->mode = mode;
  }
  return ArrangementResult::kArranged;
}

}  // namespace

TdDesktopBounds DesktopBoundsOf(const std::vector<TdPathRecord>& saved) {
  TdDesktopBounds b;
  bool first = true;
  for (const TdPathRecord& p : saved)
    if (p.active) Unite(b, first, p.x, p.y, p.x + p.mode.width, p.y + p.mode.height);
  return b;
}

ArrangementResult ArrangeDesktop(const TdArrangementRequest& request, std::vector<TdPathRecord>& paths) {
  if (request.side < 1 || request.side > 4 || request.site < 1 || request.site > 3 || request.saved == nullptr ||
      request.slots == nullptr)
    return ArrangementResult::kNotArranged;
  const ArrangementResult result =
      request.site == 3 ? ArrangeDuplicate(request, paths) : ArrangeExtended(request, paths);
  if (result != ArrangementResult::kArranged) return result;
  return EveryDisplayHasAPath(*request.slots, paths) ? ArrangementResult::kArranged : ArrangementResult::kPending;
}

}  // namespace tdap
