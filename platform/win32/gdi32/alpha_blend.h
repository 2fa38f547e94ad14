// AlphaBlend: a source drawn over the destination with a constant alpha and, with AC_SRC_ALPHA,
// the source's own premultiplied alpha:
//   constant only:  D = S * a / 255 + D * (255 - a) / 255                   (a: SourceConstantAlpha)
//   AC_SRC_ALPHA:   S' = S * a / 255 (alpha too), D = S' + D * (255 - S'.alpha) / 255
// on each of the four channels, each product rounded to the nearest. A same-size blend of 32 bpp
// surfaces runs over whole rows.
#pragma once

#include "blits.h"
#include "gdi_types.h"

extern "C" {
// FALSE for negative extents, a source rectangle beyond the source's pixels, an operation other
// than AC_SRC_OVER, or AC_SRC_ALPHA on a source without alpha (not 32 bpp).
BOOL WINAPI AlphaBlend(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY, INT sourceWidth,
                INT sourceHeight, BLENDFUNCTION blend);
}

namespace platform::win32::gdi32 {

// One pixel blended (both 0xAARRGGBB).
DWORD BlendPixel(DWORD source, DWORD dest, BYTE constantAlpha, bool perPixelAlpha);

}  // namespace platform::win32::gdi32
