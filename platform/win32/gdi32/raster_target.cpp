#include "raster_target.h"

#include "bitmap_objects.h"

namespace platform::win32::gdi32 {

DWORD RasterTarget::MonochromeWord(DWORD argb) { return MonochromeOf(argb); }

bool OpenTarget(const DeviceContext& dc, RasterTarget* target) {
  target->dc = &dc;
  if (!SurfaceOfDC(dc, &target->view)) return false;
  const PixelSurface& surface = target->view.surface;
  RECT bounds{-target->view.offset.x, -target->view.offset.y, surface.width - target->view.offset.x,
              surface.height - target->view.offset.y};
  target->drawable = RectRegion::Combine(dc.Drawable(), RectRegion(bounds), RectRegion::Operation::And);
  target->monochrome = IsMonochromeDC(dc);
  return true;
}

}  // namespace platform::win32::gdi32
