// Lines and rectangles onto a canvas in one colour, aliased or anti-aliased.
//
// As GDI+ places pixels by default, pixel (i, j) is the unit square centred on the point (i, j).
// Aliased, a filled rectangle takes the pixels whose centres lie in [x, x+w) by [y, y+h), a line
// of a pen no wider than a pixel takes one pixel per step from its first end to its last, both
// included, and a wider one every pixel whose centre it covers. Anti-aliased, each pixel takes the
// colour by the part of it the shape covers (8 by 8 samples). A rectangle's outline is the band of
// the pen's width centred on its edges, with square corners. Every pixel is blended once.
#pragma once

#include "canvas.h"

namespace platform::win32::gdiplus {

struct Stroke {
  Gdiplus::ARGB color = 0;
  double width = 1.0;
  bool antialias = false;
};

void FillRectangle(const Canvas& canvas, double x, double y, double width, double height, Gdiplus::ARGB color,
                   bool antialias);
void StrokeRectangle(const Canvas& canvas, double x, double y, double width, double height, const Stroke& stroke);
void StrokeLine(const Canvas& canvas, double x1, double y1, double x2, double y2, const Stroke& stroke);

}  // namespace platform::win32::gdiplus
