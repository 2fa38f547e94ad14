#include "pixel_conversion.h"

#include <cstring>

VOID Convert32To24(const UCHAR* source, ULONG sourcePitch, ULONG width, ULONG height, UCHAR* destination) {
  for (ULONG row = 0; row < height; ++row) {
    const UCHAR* in = source + static_cast<SIZE_T>(row) * sourcePitch;
    UCHAR* out = destination + static_cast<SIZE_T>(row) * width * 3;
    for (ULONG column = 0; column < width; ++column, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
}

VOID CopyRegionRows(const UCHAR* source, ULONG sourcePitch, ULONG width, ULONG height, ULONG bytesPerPixel,
                    UCHAR* destination) {
  const SIZE_T rowBytes = static_cast<SIZE_T>(width) * bytesPerPixel;
  for (ULONG row = 0; row < height; ++row)
    std::memcpy(destination + row * rowBytes, source + static_cast<SIZE_T>(row) * sourcePitch, rowBytes);
}

VOID Expand565Region(const UCHAR* source, ULONG sourcePitch, ULONG width, ULONG height, ULONG* destination) {
  for (ULONG row = 0; row < height; ++row) {
    const UCHAR* in = source + static_cast<SIZE_T>(row) * sourcePitch;
    ULONG* out = destination + static_cast<SIZE_T>(row) * width;
    for (ULONG column = 0; column < width; ++column)
      out[column] = Expand565(static_cast<USHORT>(in[2 * column] | (in[2 * column + 1] << 8)));
  }
}

VOID Pack565Region(const ULONG* source, ULONG width, ULONG height, USHORT* destination) {
  const SIZE_T count = static_cast<SIZE_T>(width) * height;
  for (SIZE_T i = 0; i < count; ++i) destination[i] = Pack565(source[i]);
}

bool RotatedRect(const FRAME_RECT& region, ULONG displayWidth, ULONG displayHeight, ULONG rotation,
                 FRAME_RECT* rotated) {
  const LONG w = static_cast<LONG>(displayWidth);
  const LONG h = static_cast<LONG>(displayHeight);
  switch (rotation) {
    case 0:
      *rotated = region;
      return true;
    case 1:
      *rotated = {h - region.Bottom, region.Left, h - region.Top, region.Right};
      return true;
    case 2:
      *rotated = {w - region.Right, h - region.Bottom, w - region.Left, h - region.Top};
      return true;
    case 3:
      *rotated = {region.Top, w - region.Right, region.Bottom, w - region.Left};
      return true;
    default:
      return false;
  }
}

namespace {

// The source pixel (column, row) that output pixel (i, r) shows.
struct SourcePixel {
  ULONG column;
  ULONG row;
};

SourcePixel SourceOf(ULONG i, ULONG r, ULONG width, ULONG height, ULONG rotation) {
  switch (rotation) {
    case 1:
      return {r, height - 1 - i};
    case 2:
      return {width - 1 - i, height - 1 - r};
    case 3:
      return {width - 1 - r, i};
    default:
      return {i, r};
  }
}

}  // namespace

bool RotateRegion(const UCHAR* source, ULONG width, ULONG height, ULONG bytesPerPixel, ULONG rotation,
                  UCHAR* destination) {
  if (rotation > kMaxRotation || bytesPerPixel == 0 || bytesPerPixel > 4) return false;
  const bool quarter = rotation == 1 || rotation == 3;
  const ULONG outWidth = quarter ? height : width;
  const ULONG outHeight = quarter ? width : height;
  for (ULONG r = 0; r < outHeight; ++r) {
    for (ULONG i = 0; i < outWidth; ++i) {
      const SourcePixel from = SourceOf(i, r, width, height, rotation);
      std::memcpy(destination + (static_cast<SIZE_T>(r) * outWidth + i) * bytesPerPixel,
                  source + (static_cast<SIZE_T>(from.row) * width + from.column) * bytesPerPixel, bytesPerPixel);
    }
  }
  return true;
}
