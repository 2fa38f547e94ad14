#include "frame_rectangles.h"

namespace {

LONG Limit(LONG value, LONG high) {
  if (value < 0) return 0;
  return value > high ? high : value;
}

// The mode's extent as a signed coordinate; modes beyond LONG's range are cut to it.
LONG Extent(ULONG value) { return value > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<LONG>(value); }

LONG AlignDown(LONG value) { return value > 0 ? (value - 1) / kRegionAlignment * kRegionAlignment : value; }

LONG AlignUp(LONG value) {
  const LONGLONG up = (static_cast<LONGLONG>(value) + kRegionAlignment - 1) / kRegionAlignment * kRegionAlignment;
  return up > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(up);
}

}  // namespace

bool ClipRectToMode(FRAME_RECT* rect, ULONG width, ULONG height) {
  const LONG w = Extent(width);
  const LONG h = Extent(height);
  rect->Left = Limit(rect->Left, w);
  rect->Right = Limit(rect->Right, w);
  rect->Top = Limit(rect->Top, h);
  rect->Bottom = Limit(rect->Bottom, h);
  return rect->Right > rect->Left && rect->Bottom > rect->Top;
}

bool WidenAndAlignRect(FRAME_RECT* rect, ULONG width, ULONG height) {
  if (!ClipRectToMode(rect, width, height)) return false;
  if (rect->Right - rect->Left < kRegionMinimumWidth) {
    if (rect->Left > kRegionMinimumWidth)
      rect->Left = rect->Right - kRegionMinimumWidth;
    else
      rect->Right = rect->Left + kRegionMinimumWidth;
  }
  rect->Left = AlignDown(rect->Left);
  rect->Top = AlignDown(rect->Top);
  rect->Right = AlignUp(rect->Right);
  rect->Bottom = AlignUp(rect->Bottom);
  return ClipRectToMode(rect, width, height);
}

ULONG RegionRowsPerPiece(ULONG width, ULONG bytesPerPixel, ULONG capacity) {
  const ULONGLONG row = static_cast<ULONGLONG>(width) * bytesPerPixel;
  if (row == 0 || row > capacity) return 0;
  return static_cast<ULONG>(capacity / row);
}
