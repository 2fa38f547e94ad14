// GDI regions: HRGN objects of the process's object table, each a set of rectangles
// (rect_region.h). The calls that answer a region's kind answer NULLREGION, SIMPLEREGION (one
// rectangle) or COMPLEXREGION, and ERROR for a handle that is not a region.
#pragma once

#include "gdi_types.h"
#include "rect_region.h"

extern "C" {
HRGN WINAPI CreateRectRgn(INT left, INT top, INT right, INT bottom);
HRGN WINAPI CreateRectRgnIndirect(const RECT* rect);
BOOL WINAPI SetRectRgn(HRGN region, INT left, INT top, INT right, INT bottom);
// `destination` gets `a` combined with `b` (`b` unused for RGN_COPY); either source may be the
// destination itself.
INT WINAPI CombineRgn(HRGN destination, HRGN a, HRGN b, INT mode);
INT WINAPI OffsetRgn(HRGN region, INT dx, INT dy);
INT WINAPI GetRgnBox(HRGN region, LPRECT box);
BOOL WINAPI PtInRegion(HRGN region, INT x, INT y);
BOOL WINAPI RectInRegion(HRGN region, const RECT* rect);
BOOL WINAPI EqualRgn(HRGN a, HRGN b);
}

namespace platform::win32::gdi32 {

// A copy of a region's rectangles; false when `region` is not a region.
bool RegionOf(HRGN region, RectRegion* out);
// Replaces a region's rectangles; false when `region` is not a region.
bool SetRegion(HRGN region, const RectRegion& value);
// A new region object holding `value`.
HRGN NewRegion(const RectRegion& value);

}  // namespace platform::win32::gdi32
