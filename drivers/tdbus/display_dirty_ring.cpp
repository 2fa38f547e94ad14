#include "display_dirty_ring.h"

namespace {

ULONG Next(ULONG index) { return (index + 1) % kDirtyRingSize; }
ULONG Previous(ULONG index) { return (index + kDirtyRingSize - 1) % kDirtyRingSize; }

bool IsEmpty(const TDBUS_DIRTY_RECT& rect) { return rect.Left == rect.Right || rect.Top == rect.Bottom; }

LONG Clip(LONG value, ULONG limit) {
  if (value < 0) return 0;
  return static_cast<ULONG>(value) > limit ? static_cast<LONG>(limit) : value;
}

VOID Order(LONG& low, LONG& high) {
  if (low <= high) return;
  LONG swap = low;
  low = high;
  high = swap;
}

// Edges included: rectangles that only share a side or a corner touch.
bool Touch(const TDBUS_DIRTY_RECT& a, const TDBUS_DIRTY_RECT& b) {
  return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
}

VOID Grow(TDBUS_DIRTY_RECT& into, const TDBUS_DIRTY_RECT& other) {
  if (other.Left < into.Left) into.Left = other.Left;
  if (other.Top < into.Top) into.Top = other.Top;
  if (other.Right > into.Right) into.Right = other.Right;
  if (other.Bottom > into.Bottom) into.Bottom = other.Bottom;
}

// The rectangle clipped to the current mode and put in order; FALSE when nothing is left.
bool Normalise(PDISPLAY_SLOT slot, TDBUS_DIRTY_RECT& rect) {
  if (rect.Left == 0 && rect.Top == 0 && rect.Right == 0 && rect.Bottom == 0) return false;
  KIRQL irql;
  KeAcquireSpinLock(&slot->ModeLock, &irql);
  ULONG width = slot->Width;
  ULONG height = slot->Height;
  KeReleaseSpinLock(&slot->ModeLock, irql);
  rect.Left = Clip(rect.Left, width);
  rect.Right = Clip(rect.Right, width);
  rect.Top = Clip(rect.Top, height);
  rect.Bottom = Clip(rect.Bottom, height);
  if (IsEmpty(rect)) return false;
  Order(rect.Left, rect.Right);
  Order(rect.Top, rect.Bottom);
  return true;
}

// The newest queued entry touching `rect`, or kDirtyRingSize.
ULONG NewestTouching(const DISPLAY_SLOT& slot, const TDBUS_DIRTY_RECT& rect) {
  for (ULONG i = slot.RingTail; i != slot.RingHead;) {
    i = Previous(i);
    if (!IsEmpty(slot.DirtyRing[i]) && Touch(slot.DirtyRing[i], rect)) return i;
  }
  return kDirtyRingSize;
}

// Merges every entry older than `found` that touches it, as it grows, into it.
VOID AbsorbOlder(DISPLAY_SLOT& slot, ULONG found) {
  TDBUS_DIRTY_RECT& grown = slot.DirtyRing[found];
  for (ULONG i = found; i != slot.RingHead;) {
    i = Previous(i);
    TDBUS_DIRTY_RECT& older = slot.DirtyRing[i];
    if (IsEmpty(older) || !Touch(older, grown)) continue;
    Grow(grown, older);
    older = TDBUS_DIRTY_RECT{};
  }
}

// The newest live entry of a ring that is not empty.
ULONG Newest(const DISPLAY_SLOT& slot) {
  ULONG i = Previous(slot.RingTail);
  while (i != slot.RingHead && IsEmpty(slot.DirtyRing[i])) i = Previous(i);
  return i;
}

VOID Queue(DISPLAY_SLOT& slot, const TDBUS_DIRTY_RECT& rect) {
  ULONG found = NewestTouching(slot, rect);
  if (found != kDirtyRingSize) {
    Grow(slot.DirtyRing[found], rect);
    AbsorbOlder(slot, found);
    return;
  }
  if (Next(slot.RingTail) == slot.RingHead) {
    Grow(slot.DirtyRing[Newest(slot)], rect);
    return;
  }
  slot.DirtyRing[slot.RingTail] = rect;
  slot.RingTail = Next(slot.RingTail);
}

VOID Clear(DISPLAY_SLOT& slot) {
  KIRQL irql;
  KeAcquireSpinLock(&slot.RingLock, &irql);
  for (TDBUS_DIRTY_RECT& entry : slot.DirtyRing) entry = TDBUS_DIRTY_RECT{};
  slot.RingHead = slot.RingTail;
  KeReleaseSpinLock(&slot.RingLock, irql);
}

}  // namespace

BOOLEAN PushDirtyRect(PDISPLAY_SLOT slot, const TDBUS_DIRTY_RECT& rect) {
  TDBUS_DIRTY_RECT clipped = rect;
  if (!Normalise(slot, clipped)) return FALSE;
  KIRQL irql;
  KeAcquireSpinLock(&slot->RingLock, &irql);
  Queue(*slot, clipped);
  KeReleaseSpinLock(&slot->RingLock, irql);
  return TRUE;
}

BOOLEAN TakeDirtyRect(PDISPLAY_SLOT slot, TDBUS_DIRTY_RECT* rect) {
  BOOLEAN found = FALSE;
  KIRQL irql;
  KeAcquireSpinLock(&slot->RingLock, &irql);
  while (!found && slot->RingHead != slot->RingTail) {
    TDBUS_DIRTY_RECT& entry = slot->DirtyRing[slot->RingHead];
    slot->RingHead = Next(slot->RingHead);
    if (IsEmpty(entry)) continue;
    *rect = entry;
    entry = TDBUS_DIRTY_RECT{};
    found = TRUE;
  }
  KeReleaseSpinLock(&slot->RingLock, irql);
  return found;
}

VOID ClearDirtyRects(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot) {
  if (slot != nullptr) {
    Clear(*slot);
    return;
  }
  for (DISPLAY_SLOT& each : extension->DisplaySlots) Clear(each);
}
