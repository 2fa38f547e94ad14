// Rows of pixels in one of the pixel formats GDI+ draws on (32bpp ARGB, 32bpp premultiplied
// ARGB, 32bpp RGB, 24bpp RGB), read and written as non-premultiplied 0xAARRGGBB. Memory order is
// B, G, R(, A), as in GDI; rows run top to bottom through `stride`, which is negative when the
// rows go up in memory. A format without alpha reads opaque and writes opaque.
#pragma once

#include <cstdint>
#include <memory>

#include "gdiplus_flat.h"

namespace platform::win32::gdiplus {

// Whether GDI+ here keeps pixels of `format`.
bool IsSupportedFormat(Gdiplus::PixelFormat format);
// The stride GDI+ gives a row of `width` pixels: whole pixels rounded up to four bytes.
INT MinimalStride(INT width, Gdiplus::PixelFormat format);

Gdiplus::ARGB Premultiply(Gdiplus::ARGB color);
Gdiplus::ARGB Unpremultiply(Gdiplus::ARGB color);

struct PixelBuffer {
  BYTE* scan0 = nullptr;  // the top row
  INT width = 0;
  INT height = 0;
  INT stride = 0;
  Gdiplus::PixelFormat format = Gdiplus::PixelFormat32bppARGB;

  bool Contains(INT x, INT y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  BYTE* At(INT x, INT y) const {
    return scan0 + static_cast<std::intptr_t>(y) * stride + static_cast<std::intptr_t>(x) * (Gdiplus::GetPixelFormatSize(format) / 8);
  }
  Gdiplus::ARGB Read(INT x, INT y) const;
  void Write(INT x, INT y, Gdiplus::ARGB color) const;
  // A premultiplied colour over the pixel (SourceOver).
  void Blend(INT x, INT y, Gdiplus::ARGB premultiplied) const;
};

// The most pixels one image may have (a quarter of a gigabyte at 32 bpp): a larger one, which a
// few bytes of a corrupt file can claim, answers OutOfMemory before any memory is taken.
constexpr INT64 kLargestImagePixels = INT64{1} << 26;

// Pixels an image owns, zeroed, rows at the minimal stride.
struct OwnedPixels {
  std::unique_ptr<BYTE[]> bytes;
  PixelBuffer view;
};
// InvalidParameter for an empty size or an unsupported format; OutOfMemory past the largest.
Gdiplus::Status AllocatePixels(INT width, INT height, Gdiplus::PixelFormat format, OwnedPixels* pixels);

}  // namespace platform::win32::gdiplus
