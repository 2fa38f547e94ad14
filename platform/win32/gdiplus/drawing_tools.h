// Pens and solid brushes: what GDI+ draws lines and fills with. The flat calls that make and
// delete them live in drawing_tools.cpp.
#pragma once

#include "gdiplus_session.h"

namespace platform::win32::gdiplus {

struct Pen : FlatObject {
  Gdiplus::ARGB color = 0;
  Gdiplus::REAL width = 1.0f;  // in pixels
};

struct SolidFill : FlatObject {
  Gdiplus::ARGB color = 0;
};

}  // namespace platform::win32::gdiplus
