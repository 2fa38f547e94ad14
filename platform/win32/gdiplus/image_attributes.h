// ImageAttributes: how an image's colours change as it is drawn. Each of the five categories
// (default, bitmap, brush, pen, text) has its own colour matrix and colour key; a category with
// none of its own uses the default one's. Images draw with the bitmap category. A colour key runs
// first (on the image's own colours), then the colour matrix, on non-premultiplied colour.
#pragma once

#include "gdiplus_session.h"

namespace platform::win32::gdiplus {

struct ColourAdjustment {
  bool hasMatrix = false;
  Gdiplus::ColorMatrix matrix{};
  Gdiplus::ColorMatrix grayMatrix{};
  Gdiplus::ColorMatrixFlags flags = Gdiplus::ColorMatrixFlagsDefault;
  bool hasKey = false;
  Gdiplus::ARGB keyLow = 0;
  Gdiplus::ARGB keyHigh = 0;

  bool Any() const { return hasMatrix || hasKey; }
  // The colour (non-premultiplied ARGB) as this adjustment makes it.
  Gdiplus::ARGB Apply(Gdiplus::ARGB color) const;
};

struct ImageAttributes : FlatObject {
  ColourAdjustment categories[Gdiplus::ColorAdjustTypeCount];

  // What drawing an image applies.
  const ColourAdjustment& ForBitmaps() const;
};

}  // namespace platform::win32::gdiplus
