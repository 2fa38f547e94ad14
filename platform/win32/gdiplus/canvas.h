// Where a Graphics draws: the pixels (a bitmap's own, or the surface behind a DC), where the
// world's origin lies on them, and which of them may change (a DC's drawable region; all of a
// bitmap). Drawing code speaks world coordinates, whole pixels; the canvas skips what it may not
// touch.
#pragma once

#include "../gdi32/rect_region.h"
#include "pixel_buffer.h"

namespace platform::win32::gdiplus {

struct Canvas {
  PixelBuffer pixels;
  POINT origin{0, 0};  // the pixel of world point (0, 0)
  gdi32::RectRegion clip;  // in pixels, inside the buffer

  // The smallest world rectangle holding every pixel that may change.
  RECT Bounds() const;
  bool Drawable(LONG x, LONG y) const;
  // A premultiplied colour over the pixel (SourceOver).
  void Blend(LONG x, LONG y, Gdiplus::ARGB premultiplied) const;
  // The pixel becomes `color` (non-premultiplied), whatever it was.
  void Put(LONG x, LONG y, Gdiplus::ARGB color) const;
};

// A canvas over all of `pixels`, world and pixels alike.
Canvas WholeCanvas(const PixelBuffer& pixels);

}  // namespace platform::win32::gdiplus
