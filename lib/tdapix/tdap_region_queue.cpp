#include "tdap_region_queue.h"

#include "tdap_lock_hold.h"

namespace tdap {
namespace {

bool Touch(const RECT& a, const RECT& b) {
  return a.right >= b.left && b.right >= a.left && a.bottom >= b.top && b.bottom >= a.top;
}

void Unite(RECT& into, const RECT& with) {
  if (with.left < into.left) into.left = with.left;
  if (with.top < into.top) into.top = with.top;
  if (with.right > into.right) into.right = with.right;
  if (with.bottom > into.bottom) into.bottom = with.bottom;
}

bool AllZero(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

}  // namespace

TdRegionQueue::TdRegionQueue() {
  InitializeCriticalSection(&m_lock);
  for (int i = kRegionNodes - 1; i >= 0; --i) {
    m_nodes[i] = Node{{0, 0, 0, 0}, false, m_free};
    m_free = i;
  }
}

TdRegionQueue::~TdRegionQueue() { DeleteCriticalSection(&m_lock); }

TdRegionQueue::Added TdRegionQueue::Add(const RECT& rect) {
  LockHold hold(m_lock);
  if (MergeLocked(rect)) return Added::kMerged;
  const int node = AllocLocked();
  if (node < 0) return Added::kFull;
  m_nodes[node].rect = rect;
  AppendLocked(node);
  return Added::kQueued;
}

void TdRegionQueue::Flush() {
  LockHold hold(m_lock);
  FlushLocked();
}

void TdRegionQueue::FlushLocked() {
  while (m_pendingHead >= 0) {
    const int node = m_pendingHead;
    m_pendingHead = m_nodes[node].next;
    FreeLocked(node);
  }
  m_pendingTail = -1;
  m_pending = 0;
}

void TdRegionQueue::QueueWhole(LONG width, LONG height) {
  LockHold hold(m_lock);
  FlushLocked();
  const int node = AllocLocked();
  m_nodes[node].rect = RECT{0, 0, width, height};
  AppendLocked(node);
}

bool TdRegionQueue::TakeNext(RECT* rect) {
  LockHold hold(m_lock);
  const int node = m_pendingHead;
  if (node < 0) return false;
  m_pendingHead = m_nodes[node].next;
  if (m_pendingHead < 0) m_pendingTail = -1;
  --m_pending;
  *rect = m_nodes[node].rect;
  FreeLocked(node);
  return true;
}

int TdRegionQueue::PendingCount() {
  LockHold hold(m_lock);
  return m_pending;
}

// The first pending rectangle that touches `rect` takes it in, then folds in every later pending
// one that touches what it has become.
bool TdRegionQueue::MergeLocked(const RECT& rect) {
  if (AllZero(rect)) return true;
  int found = m_pendingHead;
  while (found >= 0 && !Touch(m_nodes[found].rect, rect)) found = m_nodes[found].next;
  if (found < 0) return false;
  RECT& grown = m_nodes[found].rect;
  Unite(grown, rect);
  int previous = found;
  for (int node = m_nodes[found].next; node >= 0;) {
    const int next = m_nodes[node].next;
    if (Touch(grown, m_nodes[node].rect)) {
      Unite(grown, m_nodes[node].rect);
      m_nodes[previous].next = next;
      if (m_pendingTail == node) m_pendingTail = previous;
      --m_pending;
      FreeLocked(node);
    } else {
      previous = node;
    }
    node = next;
  }
  return true;
}

int TdRegionQueue::AllocLocked() {
  const int node = m_free;
  if (node >= 0) m_free = m_nodes[node].next;
  return node;
}

void TdRegionQueue::AppendLocked(int node) {
  m_nodes[node].queued = true;
  m_nodes[node].next = -1;
  if (m_pendingTail >= 0) m_nodes[m_pendingTail].next = node;
  else m_pendingHead = node;
  m_pendingTail = node;
  ++m_pending;
}

void TdRegionQueue::FreeLocked(int node) {
  m_nodes[node] = Node{{0, 0, 0, 0}, false, m_free};
  m_free = node;
}

}  // namespace tdap
