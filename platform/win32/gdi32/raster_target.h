// Where a drawing call draws: a DC's pixels (SurfaceOfDC), what of them it may touch (the DC's
// drawable region within the surface, in device coordinates), and how a pixel is written there (a
// monochrome bitmap keeps black or white). Opened and used under the content lock.
#pragma once

#include <algorithm>

#include "device_context.h"

namespace platform::win32::gdi32 {

struct RasterTarget {
  const DeviceContext* dc = nullptr;
  SurfaceView view;
  RectRegion drawable;  // device coordinates, within the surface
  bool monochrome = false;

  // Calls visit(piece) for each rectangle of `rect` (device coordinates) the target may draw on.
  template <class Visit>
  void ForEachPiece(const RECT& rect, Visit visit) const {
    for (const RECT& allowed : drawable.Rects()) {
      RECT piece{std::max(rect.left, allowed.left), std::max(rect.top, allowed.top), std::min(rect.right, allowed.right),
                 std::min(rect.bottom, allowed.bottom)};
      if (piece.left < piece.right && piece.top < piece.bottom) visit(piece);
    }
  }
  bool MayDraw(LONG x, LONG y) const { return drawable.Contains(x, y); }
  // A pixel at device coordinates (within the drawable region).
  DWORD Read(LONG x, LONG y) const { return view.surface.Read(x + view.offset.x, y + view.offset.y); }
  void Write(LONG x, LONG y, DWORD argb) const {
    view.surface.Write(x + view.offset.x, y + view.offset.y, monochrome ? MonochromeWord(argb) : argb);
  }
  // The memory of the pixel at device coordinates (for whole-row work on the surface).
  BYTE* AddressOf(LONG x, LONG y) const { return view.surface.At(x + view.offset.x, y + view.offset.y); }
  // Black or white, as this target would keep the word.
  static DWORD MonochromeWord(DWORD argb);
};

// The target of a DC; false when it draws nowhere.
bool OpenTarget(const DeviceContext& dc, RasterTarget* target);

// A COLORREF as GDI draws it on a 32 bpp surface: 0x00RRGGBB, alpha 0.
inline DWORD WordOfColor(COLORREF color) { return PixelOfColor(color) & 0x00FFFFFFu; }

}  // namespace platform::win32::gdi32
