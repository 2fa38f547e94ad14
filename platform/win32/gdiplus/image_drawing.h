// Drawing a rectangle of an image onto a rectangle of a canvas: scaled by nearest neighbour or
// bilinearly, through a colour adjustment, composited SourceOver.
//
// Destination pixel (i, j) takes the source at the point its centre (i + 0.5, j + 0.5) maps to;
// a destination pixel is drawn when that centre lies in the destination rectangle, so an image
// drawn unscaled at whole coordinates lands pixel on pixel. Bilinear sampling blends the four
// nearest source pixels (premultiplied), the edges of the source rectangle repeated outward.
// A negative width or height mirrors the image.
#pragma once

#include "canvas.h"
#include "image_attributes.h"

namespace platform::win32::gdiplus {

struct RealRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct ImagePlacement {
  RealRect source;       // in the image's pixels
  RealRect destination;  // in world coordinates
  bool bilinear = true;
  const ColourAdjustment* adjustment = nullptr;  // null: colours as they are
};

void DrawImagePixels(const Canvas& canvas, const PixelBuffer& image, const ImagePlacement& placement);

}  // namespace platform::win32::gdiplus
