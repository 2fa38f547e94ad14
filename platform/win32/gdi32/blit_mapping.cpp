#include "blit_mapping.h"

#include <cstdlib>
#include <cstring>

namespace platform::win32::gdi32 {
namespace {

// The ordered range [origin, origin + extent) of a signed extent; whether it ran backwards.
void OrderedRange(LONG origin, LONG extent, LONG* low, LONG* high, bool* backwards) {
  *backwards = extent < 0;
  *low = extent < 0 ? origin + extent : origin;
  *high = *low + std::abs(extent);
}

DWORD AverageOf(const std::uint64_t sums[4], std::uint64_t count) {
  DWORD word = 0;
  for (int channel = 0; channel < 4; ++channel) {
    word |= static_cast<DWORD>((sums[channel] + count / 2) / count) << (channel * 8);
  }
  return word;
}

}  // namespace

bool MakeGeometry(POINT destOrigin, LONG destWidth, LONG destHeight, POINT srcOrigin, LONG srcWidth, LONG srcHeight,
                  INT mode, BlitGeometry* geometry) {
  if (destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) return false;
  bool destBackX = false, destBackY = false, srcBackX = false, srcBackY = false;
  OrderedRange(destOrigin.x, destWidth, &geometry->dest.left, &geometry->dest.right, &destBackX);
  OrderedRange(destOrigin.y, destHeight, &geometry->dest.top, &geometry->dest.bottom, &destBackY);
  OrderedRange(srcOrigin.x, srcWidth, &geometry->src.left, &geometry->src.right, &srcBackX);
  OrderedRange(srcOrigin.y, srcHeight, &geometry->src.top, &geometry->src.bottom, &srcBackY);
  geometry->mirrorX = destBackX != srcBackX;
  geometry->mirrorY = destBackY != srcBackY;
  geometry->mode = mode;
  return true;
}

BlitMapping::BlitMapping(const BlitGeometry& geometry, const BlitSource& source) : geometry_(geometry), source_(source) {
  LONG destWidth = geometry.dest.right - geometry.dest.left;
  LONG destHeight = geometry.dest.bottom - geometry.dest.top;
  LONG srcWidth = geometry.src.right - geometry.src.left;
  LONG srcHeight = geometry.src.bottom - geometry.src.top;
  sameSize_ = destWidth == srcWidth && destHeight == srcHeight && !geometry.mirrorX && !geometry.mirrorY;
  if (sameSize_) return;
  columns_ = Spans(destWidth, geometry.src.left, srcWidth, geometry.mirrorX, source.surface.width);
  rows_ = Spans(destHeight, geometry.src.top, srcHeight, geometry.mirrorY, source.surface.height);
}

std::vector<BlitMapping::Span> BlitMapping::Spans(LONG destCount, LONG srcStart, LONG srcCount, bool mirror, LONG limit) {
  std::vector<Span> spans(static_cast<size_t>(destCount));
  for (LONG i = 0; i < destCount; ++i) {
    LONG k = mirror ? destCount - 1 - i : i;
    auto scaled = [&](std::int64_t numerator) { return static_cast<LONG>(numerator * srcCount / (2 * std::int64_t{destCount})); };
    LONG start = srcStart + scaled(2 * std::int64_t{k});
    LONG end = std::max(start + 1, srcStart + scaled(2 * std::int64_t{k} + 2));
    LONG centre = srcStart + scaled(2 * std::int64_t{k} + 1);
    // Only what lies in the source surface is read; a centre outside it marks the pixel undrawn.
    spans[static_cast<size_t>(i)] = Span{std::max(start, LONG{0}), std::min(end, limit), centre};
  }
  return spans;
}

DWORD BlitMapping::Combine(const Span& column, const Span& row) const {
  const PixelSurface& pixels = source_.surface;
  bool shrinking = column.end - column.start > 1 || row.end - row.start > 1;
  if (!shrinking || geometry_.mode == COLORONCOLOR) return pixels.Read(column.centre, row.centre);
  if (geometry_.mode == HALFTONE) {
    std::uint64_t sums[4] = {0, 0, 0, 0};
    for (LONG y = row.start; y < row.end; ++y) {
      for (LONG x = column.start; x < column.end; ++x) {
        DWORD word = pixels.Read(x, y);
        for (int channel = 0; channel < 4; ++channel) sums[channel] += (word >> (channel * 8)) & 0xFF;
      }
    }
    return AverageOf(sums, static_cast<std::uint64_t>(row.end - row.start) * static_cast<std::uint64_t>(column.end - column.start));
  }
  bool andScans = geometry_.mode == BLACKONWHITE;
  DWORD word = andScans ? 0xFFFFFFFF : 0;
  for (LONG y = row.start; y < row.end; ++y) {
    for (LONG x = column.start; x < column.end; ++x) word = andScans ? word & pixels.Read(x, y) : word | pixels.Read(x, y);
  }
  return word;
}

bool BlitMapping::Sample(LONG x, LONG y, DWORD* word) const {
  if (sameSize_) {
    POINT at = SameSizeSource(x, y);
    if (!source_.surface.Contains(at.x, at.y)) return false;
    *word = source_.surface.Read(at.x, at.y);
    return true;
  }
  const Span& column = columns_[static_cast<size_t>(x - geometry_.dest.left)];
  const Span& row = rows_[static_cast<size_t>(y - geometry_.dest.top)];
  if (!source_.surface.Contains(column.centre, row.centre)) return false;
  *word = Combine(column, row);
  return true;
}

BlitSource SnapshotIfShared(const RasterTarget& target, const BlitSource& source, BlitGeometry* geometry,
                            std::vector<BYTE>* storage) {
  if (source.surface.top != target.view.surface.top) return source;
  RECT area{std::max(geometry->src.left, LONG{0}), std::max(geometry->src.top, LONG{0}),
            std::min(geometry->src.right, source.surface.width), std::min(geometry->src.bottom, source.surface.height)};
  LONG width = std::max(area.right - area.left, LONG{0});
  LONG height = std::max(area.bottom - area.top, LONG{0});
  BlitSource copy = source;
  LONG bytesPerPixel = source.surface.bitsPerPixel / 8;
  storage->assign(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bytesPerPixel) + 1, 0);
  copy.surface = PixelSurface{storage->data(), width, height, width * bytesPerPixel, source.surface.bitsPerPixel};
  for (LONG y = 0; y < height; ++y) {
    std::memcpy(copy.surface.Row(y), source.surface.At(area.left, area.top + y), static_cast<size_t>(width * bytesPerPixel));
  }
  // The copy starts at the area's corner: source coordinates move with it (the parts of the
  // source rectangle outside the surface stay outside the copy).
  geometry->src = RECT{geometry->src.left - area.left, geometry->src.top - area.top, geometry->src.right - area.left,
                       geometry->src.bottom - area.top};
  return copy;
}

}  // namespace platform::win32::gdi32
