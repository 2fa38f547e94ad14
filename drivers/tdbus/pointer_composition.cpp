#include "pointer_composition.h"

namespace {

ULONG Blend(ULONG screen, ULONG pointer) {
  const ULONG alpha = pointer >> 24;
  if (alpha == 0) return screen;
  ULONG result = alpha << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const ULONG s = (screen >> shift) & 0xFF;
    const ULONG p = (pointer >> shift) & 0xFF;
    result |= ((s * (255 - alpha) + p * alpha) >> 8) << shift;
  }
  return result;
}

ULONG ReadPixel(const UCHAR* at, ULONG bytesPerPixel) {
  ULONG value = at[0] | (at[1] << 8) | (at[2] << 16);
  if (bytesPerPixel == 4) value |= static_cast<ULONG>(at[3]) << 24;
  return value;
}

VOID WritePixel(UCHAR* at, ULONG bytesPerPixel, ULONG value) {
  for (ULONG i = 0; i < bytesPerPixel; ++i) at[i] = static_cast<UCHAR>(value >> (8 * i));
}

LONG Max(LONG a, LONG b) { return a > b ? a : b; }

}  // namespace

ULONG ComposePointerPixel(ULONG screen, ULONG pointer, ULONG format) {
  switch (format) {
    case kPointerAlphaFormat:
      return Blend(screen, pointer);
    case kPointerMaskFormat:
      return (pointer >> 24) == 0 ? pointer : screen ^ pointer;
    default:
      return screen;
  }
}

bool ComposePointer(UCHAR* pixels, const FRAME_RECT& region, ULONG bytesPerPixel, const POINTER_IMAGE& pointer,
                    LONG x, LONG y, bool alphaOnly) {
  if (pointer.Pixels == nullptr || (bytesPerPixel != 3 && bytesPerPixel != 4)) return false;
  if (alphaOnly && pointer.Format != kPointerAlphaFormat) return false;
  const LONGLONG pointerRight = static_cast<LONGLONG>(x) + pointer.Width;
  const LONGLONG pointerBottom = static_cast<LONGLONG>(y) + pointer.Height;
  const LONG left = Max(region.Left, x);
  const LONG top = Max(region.Top, y);
  const LONG right = static_cast<LONG>(pointerRight < region.Right ? pointerRight : region.Right);
  const LONG bottom = static_cast<LONG>(pointerBottom < region.Bottom ? pointerBottom : region.Bottom);
  if (left >= right || top >= bottom) return false;
  const SIZE_T regionRow = static_cast<SIZE_T>(region.Right - region.Left) * bytesPerPixel;
  for (LONG row = top; row < bottom; ++row) {
    const auto* source = reinterpret_cast<const ULONG*>(reinterpret_cast<const UCHAR*>(pointer.Pixels) +
                                                        static_cast<SIZE_T>(row - y) * pointer.Pitch);
    UCHAR* target = pixels + static_cast<SIZE_T>(row - region.Top) * regionRow;
    for (LONG column = left; column < right; ++column) {
      UCHAR* at = target + static_cast<SIZE_T>(column - region.Left) * bytesPerPixel;
      WritePixel(at, bytesPerPixel, ComposePointerPixel(ReadPixel(at, bytesPerPixel), source[column - x], pointer.Format));
    }
  }
  return true;
}
