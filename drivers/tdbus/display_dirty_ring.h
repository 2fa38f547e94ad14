// The changed rectangles a display client reports for one slot, queued until the frame sender
// takes them: a ring of kDirtyRingSize entries under the slot's RingLock that holds at most
// kDirtyRingSize - 1. A rectangle is clipped to the slot's current mode and put in order; one that
// overlaps or touches a queued one is merged into the newest such entry, which then also absorbs
// the older entries it has grown to touch; when the ring is full the newest entry grows to cover
// the new rectangle. Any IRQL up to DISPATCH_LEVEL.
#pragma once

#include "bus_device.h"

// FALSE when the rectangle is dropped: all four values 0, or empty once clipped.
BOOLEAN PushDirtyRect(PDISPLAY_SLOT slot, const TDBUS_DIRTY_RECT& rect);
// The oldest queued rectangle; FALSE when none is queued.
BOOLEAN TakeDirtyRect(PDISPLAY_SLOT slot, TDBUS_DIRTY_RECT* rect);
// Drops the queued rectangles of `slot`, or of every slot when NULL.
VOID ClearDirtyRects(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot);
