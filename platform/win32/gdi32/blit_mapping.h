// How the pixels of a blit's destination rectangle map onto its source rectangle: sizes may
// differ (the source is stretched or shrunk), either axis may be mirrored (extents of opposite
// sign), and a shrinking copy picks or combines the source pixels each destination pixel covers
// by the DC's stretch mode: COLORONCOLOR takes the one at its centre, HALFTONE averages them,
// BLACKONWHITE ANDs them (black wins), WHITEONBLACK ORs them (white wins). Destination pixels
// whose source lies outside the source's bounds are not drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "raster_target.h"

namespace platform::win32::gdi32 {

// The pixels a blit reads, in the source surface's own coordinates.
struct BlitSource {
  PixelSurface surface;
  bool monochrome = false;
  DWORD backgroundWord = 0;  // the source DC's background colour (colour to monochrome copies)
};

struct BlitGeometry {
  RECT dest{};  // device coordinates, ordered
  RECT src{};   // source surface coordinates, ordered
  bool mirrorX = false;
  bool mirrorY = false;
  INT mode = COLORONCOLOR;
};

// The geometry of destination (x, y, width, height) in device coordinates and source (x, y,
// width, height) in source surface coordinates, extents of any sign; false when one is zero.
bool MakeGeometry(POINT destOrigin, LONG destWidth, LONG destHeight, POINT srcOrigin, LONG srcWidth, LONG srcHeight,
                  INT mode, BlitGeometry* geometry);

class BlitMapping {
 public:
  BlitMapping(const BlitGeometry& geometry, const BlitSource& source);

  bool SameSize() const { return sameSize_; }
  const BlitGeometry& Geometry() const { return geometry_; }
  // The source word for destination pixel (x, y) in device coordinates; false when its source is
  // outside the source surface.
  bool Sample(LONG x, LONG y, DWORD* word) const;
  // The source pixel of destination (x, y) for a same-size blit (no mirroring).
  POINT SameSizeSource(LONG x, LONG y) const {
    return POINT{x - geometry_.dest.left + geometry_.src.left, y - geometry_.dest.top + geometry_.src.top};
  }

 private:
  struct Span {
    LONG start;   // first source pixel covered
    LONG end;     // past the last one
    LONG centre;  // the one COLORONCOLOR takes
  };
  static std::vector<Span> Spans(LONG destCount, LONG srcStart, LONG srcCount, bool mirror, LONG limit);
  DWORD Combine(const Span& column, const Span& row) const;

  BlitGeometry geometry_;
  const BlitSource& source_;
  bool sameSize_ = false;
  std::vector<Span> columns_;
  std::vector<Span> rows_;
};

// Calls visit(x, y, sourceWord) for each destination pixel the target may draw on and whose
// source is inside the source surface.
template <class Visit>
void ForEachMappedPixel(const RasterTarget& target, const BlitMapping& mapping, Visit visit) {
  target.ForEachPiece(mapping.Geometry().dest, [&](const RECT& piece) {
    for (LONG y = piece.top; y < piece.bottom; ++y) {
      for (LONG x = piece.left; x < piece.right; ++x) {
        DWORD word = 0;
        if (mapping.Sample(x, y, &word)) visit(x, y, word);
      }
    }
  });
}

// For a same-size blit: calls visitRow(x, y, count, sourceX, sourceY) for each run of a row the
// target may draw on whose source is inside the source surface.
template <class VisitRow>
void ForEachSameSizeRow(const RasterTarget& target, const BlitMapping& mapping, const PixelSurface& source,
                        VisitRow visitRow) {
  const BlitGeometry& g = mapping.Geometry();
  LONG dx = g.dest.left - g.src.left;
  LONG dy = g.dest.top - g.src.top;
  RECT inSource{std::max(g.dest.left, dx), std::max(g.dest.top, dy), std::min(g.dest.right, source.width + dx),
                std::min(g.dest.bottom, source.height + dy)};
  target.ForEachPiece(inSource, [&](const RECT& piece) {
    for (LONG y = piece.top; y < piece.bottom; ++y) visitRow(piece.left, y, piece.right - piece.left, piece.left - dx, y - dy);
  });
}

// When the source is the target's own surface, a copy of what the blit reads (so that it reads
// the pixels as they were before it writes); `storage` holds the copy's pixels. Otherwise the
// source itself. `geometry`'s source rectangle is moved onto the copy.
BlitSource SnapshotIfShared(const RasterTarget& target, const BlitSource& source, BlitGeometry* geometry,
                            std::vector<BYTE>* storage);

}  // namespace platform::win32::gdi32
