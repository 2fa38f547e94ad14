// The objects behind the handles of brushes, pens, fonts, palettes and regions, and the calls that
// every kind of object shares (DeleteObject, GetObjectType). Nothing draws with them yet: a brush
// has its colour, a pen its colour, a font and a palette are placeholders the drawing work fills.
#pragma once

#include "gdi_object_table.h"
#include "rect_region.h"

namespace platform::win32::gdi32 {

struct BrushObject : GdiObject {
  COLORREF color = 0;
  bool hollow = false;  // NULL_BRUSH: paints nothing
};

struct PenObject : GdiObject {
  COLORREF color = 0;
  bool hollow = false;  // NULL_PEN
};

struct FontObject : GdiObject {};
struct PaletteObject : GdiObject {};

struct RegionObject : GdiObject {
  RectRegion region;
};

// A new brush of one colour; `permanent` for the system's own (DeleteObject leaves it).
HBRUSH NewSolidBrush(COLORREF color, bool permanent = false);

// The colour of a brush; false for no brush.
bool BrushColor(HBRUSH brush, COLORREF* color);

}  // namespace platform::win32::gdi32

extern "C" {
// Deletes a pen, brush, font, bitmap, region or palette: TRUE. A stock object or system colour
// brush stays and TRUE is returned; FALSE for a device context (ReleaseDC and DeleteDC are theirs)
// and for no object.
BOOL DeleteObject(HGDIOBJ object);
// The OBJ_ kind of an object; 0 for none.
DWORD GetObjectType(HGDIOBJ object);
HBRUSH CreateSolidBrush(COLORREF color);
}
