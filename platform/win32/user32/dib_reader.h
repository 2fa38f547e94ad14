// Device-independent bitmaps read out of bytes that come from outside (BMP files, bitmap and
// icon resources, ICO and CUR files), every offset and size checked against the bytes there are.
//
// Read: an information header of 40 bytes or more (the V4 and V5 headers too); 1, 4 and 8 bpp
// through a colour table (an index past the table reads black), 16 bpp (5-5-5, or BI_BITFIELDS
// masks), 24 bpp, and 32 bpp (BI_RGB, or BI_BITFIELDS masks); bottom-up or top-down rows. The old
// 12-byte core header, run-length compression and embedded JPEG or PNG are refused.
#pragma once

#include <cstddef>
#include <vector>

#include "../../base/windows_types.h"

namespace platform::win32::user32 {

struct DibPixels {
  LONG width = 0;
  LONG height = 0;
  WORD bitCount = 0;
  std::vector<DWORD> pixels;  // 0xAARRGGBB rows from the top; alpha only from 32 bpp DIBs
  std::vector<BYTE> mask;     // an icon DIB's AND mask, 0 or 1 per pixel (empty when not read)
};

// The largest side a DIB may claim, and the most pixels in all.
constexpr LONG kLargestDibSide = 16384;
constexpr LONGLONG kLargestDibPixels = LONGLONG{1} << 26;

// A packed DIB: header, colour table or masks, rows right after.
bool ReadPackedDib(const BYTE* bytes, size_t size, DibPixels* dib);
// A BMP file: a 14-byte file header ("BM", the offset of the rows) and a packed DIB.
bool ReadBmpFile(const BYTE* bytes, size_t size, DibPixels* dib);
// The DIB of an icon or cursor image: a header of twice the image's height, the colour rows and
// then the 1 bpp AND mask rows. A 32 bpp image with alpha may lack the mask rows (one is made
// from its alpha).
bool ReadIconDib(const BYTE* bytes, size_t size, DibPixels* dib);

}  // namespace platform::win32::user32
