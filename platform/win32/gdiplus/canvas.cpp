#include "canvas.h"

namespace platform::win32::gdiplus {

RECT Canvas::Bounds() const {
  RECT box = clip.Bounds();
  return RECT{box.left - origin.x, box.top - origin.y, box.right - origin.x, box.bottom - origin.y};
}

bool Canvas::Drawable(LONG x, LONG y) const { return clip.Contains(x + origin.x, y + origin.y); }

void Canvas::Blend(LONG x, LONG y, Gdiplus::ARGB premultiplied) const {
  if (Drawable(x, y)) pixels.Blend(x + origin.x, y + origin.y, premultiplied);
}

void Canvas::Put(LONG x, LONG y, Gdiplus::ARGB color) const {
  if (Drawable(x, y)) pixels.Write(x + origin.x, y + origin.y, color);
}

Canvas WholeCanvas(const PixelBuffer& pixels) {
  Canvas canvas;
  canvas.pixels = pixels;
  canvas.clip = gdi32::RectRegion(RECT{0, 0, pixels.width, pixels.height});
  return canvas;
}

}  // namespace platform::win32::gdiplus
