// A memory DC drawing on a DIB section of the tests' choosing, with its pixels read straight from
// the section's memory.
#pragma once

#include <gtest/gtest.h>

#include "platform/win32/gdi32/bitmap_objects.h"
#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/gdi32/gdi_objects.h"

namespace gdi32_test {

inline BITMAPINFO DibInfo(LONG width, LONG height, WORD bitsPerPixel) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bitsPerPixel;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

struct MemoryCanvas {
  // `height` > 0: a bottom-up section; < 0: top-down.
  MemoryCanvas(LONG width, LONG height, WORD bitsPerPixel = 32) : width(width), height(height < 0 ? -height : height) {
    BITMAPINFO info = DibInfo(width, height, bitsPerPixel);
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    previous = SelectObject(dc, bitmap);
    stride = ((width * bitsPerPixel + 31) / 32) * 4;
    bytesPerPixel = bitsPerPixel / 8;
    bottomUp = height > 0;
  }
  ~MemoryCanvas() {
    SelectObject(dc, previous);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
  }
  BYTE* At(LONG x, LONG y) const {
    LONG row = bottomUp ? height - 1 - y : y;
    return bits + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * bytesPerPixel;
  }
  // 0xAARRGGBB (alpha 0 for 24 bpp).
  DWORD Pixel(LONG x, LONG y) const {
    const BYTE* p = At(x, y);
    DWORD alpha = bytesPerPixel == 4 ? static_cast<DWORD>(p[3]) << 24 : 0;
    return alpha | static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[1]) << 8 | p[0];
  }
  void Set(LONG x, LONG y, DWORD argb) const {
    BYTE* p = At(x, y);
    p[0] = static_cast<BYTE>(argb);
    p[1] = static_cast<BYTE>(argb >> 8);
    p[2] = static_cast<BYTE>(argb >> 16);
    if (bytesPerPixel == 4) p[3] = static_cast<BYTE>(argb >> 24);
  }
  void Fill(DWORD argb) const {
    for (LONG y = 0; y < height; ++y) {
      for (LONG x = 0; x < width; ++x) Set(x, y, argb);
    }
  }
  // The rows as text, one character a pixel: '#' where the pixel is `ink` (RGB compared), '.' elsewhere.
  std::string Picture(DWORD ink) const {
    std::string text;
    for (LONG y = 0; y < height; ++y) {
      for (LONG x = 0; x < width; ++x) text += (Pixel(x, y) & 0xFFFFFF) == (ink & 0xFFFFFF) ? '#' : '.';
      text += '\n';
    }
    return text;
  }

  LONG width;
  LONG height;
  LONG stride = 0;
  LONG bytesPerPixel = 4;
  bool bottomUp = false;
  BYTE* bits = nullptr;
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  HGDIOBJ previous = nullptr;
};

}  // namespace gdi32_test
