// Graphics: what GDI+ draws with, over a bitmap's own pixels or over a DC. A Graphics over a DC
// finds the DC's surface at each call (SurfaceOfDC) and draws under gdi32's content lock, clipped
// to what the DC may draw on, its world being the DC's logical coordinates; a DC that draws
// nowhere takes the drawing and shows nothing, as a DC off screen does. A Graphics over a bitmap
// keeps the bitmap's pixels alive while it lives. The flat drawing calls live in graphics.cpp.
#pragma once

#include <memory>

#include "bitmap.h"
#include "canvas.h"

namespace platform::win32::gdiplus {

struct Graphics : FlatObject {
  std::shared_ptr<Bitmap> image;  // or
  HDC dc = nullptr;
  Gdiplus::SmoothingMode smoothing = Gdiplus::SmoothingModeDefault;
  Gdiplus::InterpolationMode interpolation = Gdiplus::InterpolationModeDefault;

  bool Antialias() const {
    return smoothing == Gdiplus::SmoothingModeAntiAlias || smoothing == Gdiplus::SmoothingModeHighQuality ||
           smoothing == Gdiplus::SmoothingModeAntiAlias8x8;
  }
  bool Bilinear() const { return interpolation != Gdiplus::InterpolationModeNearestNeighbor; }
};

}  // namespace platform::win32::gdiplus
