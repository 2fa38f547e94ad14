// The rectangles a viewer has still to paint: a pool of 256 nodes, each either free or pending.
// A rectangle that touches a pending one (sharing an edge is touching) grows that one, and the
// grown one swallows the pending ones it now touches; one with nothing to merge into takes a free
// node; when none is left the caller repaints everything instead. All under one lock of its own.
#pragma once

#include <windows.h>

namespace tdap {

constexpr int kRegionNodes = 256;

class TdRegionQueue {
 public:
  enum class Added { kMerged, kQueued, kFull };

  TdRegionQueue();
  ~TdRegionQueue();
  TdRegionQueue(const TdRegionQueue&) = delete;
  TdRegionQueue& operator=(const TdRegionQueue&) = delete;

  // kQueued: a node was taken (a paint is to be asked for); kFull: no node was free.
  Added Add(const RECT& rect);
  // Every pending rectangle dropped.
  void Flush();
  // Everything dropped for one pending rectangle (0, 0, width, height).
  void QueueWhole(LONG width, LONG height);
  // The oldest pending rectangle, its node freed; false when none is pending.
  bool TakeNext(RECT* rect);
  int PendingCount();

 private:
  struct Node {
    RECT rect;
    bool queued;
    int next;  // within the free or the pending list; -1 ends it
  };

  void FlushLocked();
  bool MergeLocked(const RECT& rect);
  int AllocLocked();
  void AppendLocked(int node);
  void FreeLocked(int node);

  CRITICAL_SECTION m_lock;
  Node m_nodes[kRegionNodes];
  int m_free = -1;
  int m_pendingHead = -1;
  int m_pendingTail = -1;
  int m_pending = 0;
};

}  // namespace tdap
