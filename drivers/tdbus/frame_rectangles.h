// The regions the frame sender sends: a changed rectangle widened and aligned so that many small
// changes become few transfers, always clipped to the current mode, and a region cut into pieces
// that fit the staging buffers.
#pragma once

#include <wdm.h>

// {left, top, right, bottom}; right and bottom are exclusive.
struct FRAME_RECT {
  LONG Left;
  LONG Top;
  LONG Right;
  LONG Bottom;
  bool operator==(const FRAME_RECT&) const = default;
};

constexpr LONG kRegionMinimumWidth = 64;
constexpr LONG kRegionAlignment = 16;

// True when all four values are 0: the ring had nothing queued.
inline bool IsNoRect(const FRAME_RECT& rect) {
  return rect.Left == 0 && rect.Top == 0 && rect.Right == 0 && rect.Bottom == 0;
}

// Clips `rect` to the mode (width x height) and puts nothing else right: false when nothing of it
// is left inside the mode. A rectangle queued under an earlier, larger mode is cut to the current
// one, so no size is ever negative.
bool ClipRectToMode(FRAME_RECT* rect, ULONG width, ULONG height);

// Turns a changed rectangle into the region to send: clipped to the mode, widened to at least 64
// pixels (leftwards when its left edge is beyond 64, else rightwards), its left and top edges
// moved down to a multiple of 16 ((v - 1) / 16 x 16 when positive, so an edge already on a
// multiple of 16 moves one step further), its right and bottom edges up to a multiple of 16, and
// clipped again. False when the region is empty and nothing is to be sent.
bool WidenAndAlignRect(FRAME_RECT* rect, ULONG width, ULONG height);

// The rows of a region `width` pixels wide that fit a staging buffer of `capacity` bytes at
// `bytesPerPixel` bytes a pixel; 0 when not even one row fits.
ULONG RegionRowsPerPiece(ULONG width, ULONG bytesPerPixel, ULONG capacity);

// Cuts `region` into pieces of whole rows (and, when one row alone is too large, of columns) that
// each fit `capacity` bytes at `bytesPerPixel`, and calls `send` for every piece from the top-left
// to the bottom-right; stops at the first piece `send` refuses. False when a piece was refused.
template <typename SendPiece>
bool ForEachRegionPiece(const FRAME_RECT& region, ULONG bytesPerPixel, ULONG capacity, SendPiece send) {
  const ULONG width = static_cast<ULONG>(region.Right - region.Left);
  ULONG columns = width;
  if (static_cast<ULONGLONG>(columns) * bytesPerPixel > capacity) columns = capacity / bytesPerPixel;
  if (columns == 0) return false;
  const ULONG rows = RegionRowsPerPiece(columns, bytesPerPixel, capacity);
  for (LONG top = region.Top; top < region.Bottom; top += static_cast<LONG>(rows)) {
    const LONG bottom = region.Bottom - top > static_cast<LONG>(rows) ? top + static_cast<LONG>(rows) : region.Bottom;
    for (LONG left = region.Left; left < region.Right; left += static_cast<LONG>(columns)) {
      const LONG right =
          region.Right - left > static_cast<LONG>(columns) ? left + static_cast<LONG>(columns) : region.Right;
      if (!send(FRAME_RECT{left, top, right, bottom})) return false;
    }
  }
  return true;
}
