// Pixel memory that GDI draws on: a bitmap's bits, a DIB section's bits, or a window's surface.
// Rows run top to bottom through `stride` (negative for a bottom-up DIB, whose first row in memory
// is the bottom one: `top` then points at the last row in memory). A 32 bpp pixel is the DWORD
// 0xAARRGGBB in memory order B, G, R, A; a 24 bpp pixel is B, G, R. Everything that draws goes
// through these accessors or through whole rows of a 32 bpp surface, so that the two layouts and
// both row orders behave alike.
#pragma once

#include <cstdint>

#include "../../base/windows_types.h"
#include "../user32/user32_types.h"  // POINT

namespace platform::win32::gdi32 {

struct PixelSurface {
  BYTE* top = nullptr;  // the first byte of the top row
  LONG width = 0;
  LONG height = 0;
  LONG stride = 0;  // bytes from one row to the next one down (negative: bottom-up memory)
  WORD bitsPerPixel = 32;  // 32 or 24

  bool Empty() const { return top == nullptr || width <= 0 || height <= 0; }
  bool Contains(LONG x, LONG y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  BYTE* Row(LONG y) const { return top + static_cast<std::intptr_t>(y) * stride; }
  BYTE* At(LONG x, LONG y) const { return Row(y) + static_cast<std::intptr_t>(x) * (bitsPerPixel / 8); }

  // 0xAARRGGBB; a 24 bpp pixel reads with alpha 0.
  DWORD Read(LONG x, LONG y) const {
    const BYTE* p = At(x, y);
    DWORD alpha = bitsPerPixel == 32 ? static_cast<DWORD>(p[3]) << 24 : 0;
    return alpha | static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[1]) << 8 | p[0];
  }
  void Write(LONG x, LONG y, DWORD argb) const {
    BYTE* p = At(x, y);
    p[0] = static_cast<BYTE>(argb);
    p[1] = static_cast<BYTE>(argb >> 8);
    p[2] = static_cast<BYTE>(argb >> 16);
    if (bitsPerPixel == 32) p[3] = static_cast<BYTE>(argb >> 24);
  }
};

// Where a DC's device coordinates land on a surface: device point (x, y) is surface pixel
// (x + offset.x, y + offset.y). A window DC's offset is where its origin (client area or window
// corner) lies in its top-level window's surface.
struct SurfaceView {
  PixelSurface surface;
  POINT offset{0, 0};
};

// COLORREF (0x00BBGGRR) to and from a surface pixel (0xAARRGGBB, alpha opaque).
inline DWORD PixelOfColor(DWORD colorref) {
  return 0xFF000000u | (colorref & 0xFFu) << 16 | (colorref & 0xFF00u) | (colorref >> 16 & 0xFFu);
}
inline DWORD ColorOfPixel(DWORD argb) {
  return (argb >> 16 & 0xFFu) | (argb & 0xFF00u) | (argb & 0xFFu) << 16;
}

}  // namespace platform::win32::gdi32
