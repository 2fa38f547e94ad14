// Bitmaps that tests of icons and image lists draw from: 32 bpp pixels and monochrome masks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/gdi32/bitmap_objects.h"

namespace user32_test {

// A COLORREF (0x00BBGGRR) as the 0x00RRGGBB pixel of a 32 bpp bitmap.
constexpr uint32_t Pixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A 32 bpp bitmap of `pixels` (0xAARRGGBB, rows from the top).
inline HBITMAP ColorBitmap(LONG width, LONG height, const std::vector<DWORD>& pixels) {
  return CreateBitmap(width, height, 1, 32, pixels.data());
}

// A monochrome bitmap from rows of '#' (1, white; transparent in a mask) and '.' (0, black).
inline HBITMAP MaskBitmap(const std::vector<std::string>& rows) {
  LONG width = static_cast<LONG>(rows[0].size());
  size_t rowBytes = static_cast<size_t>((width + 15) / 16) * 2;
  std::vector<BYTE> bits(rowBytes * rows.size(), 0);
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      if (rows[y][x] == '#') bits[y * rowBytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return CreateBitmap(width, static_cast<LONG>(rows.size()), 1, 1, bits.data());
}

}  // namespace user32_test
