// The objects behind the handles of brushes, pens, fonts, palettes and regions, and the calls that
// every kind of object shares (DeleteObject, GetObjectType, GetObjectW). A brush is solid, hollow,
// hatched (an 8 x 8 pattern of its colour over the DC's background colour) or a pattern (a copy of
// a bitmap's pixels taken when the brush is made); a pen has a colour and a width (styles other
// than PS_NULL draw solid). A font and a palette are placeholders the text work fills.
#pragma once

#include <vector>

#include "gdi_object_table.h"
#include "rect_region.h"

typedef struct tagLOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

namespace platform::win32::gdi32 {

struct BrushObject : GdiObject {
  COLORREF color = 0;
  bool hollow = false;  // NULL_BRUSH: paints nothing
  INT hatch = -1;       // an HS_ style for a hatched brush
  // A pattern brush's pixels (32 bpp words, row by row), and whether they came from a monochrome
  // bitmap (then black takes the DC's text colour and white its background colour).
  std::vector<DWORD> pattern;
  LONG patternWidth = 0;
  LONG patternHeight = 0;
  bool patternMonochrome = false;
};

struct PenObject : GdiObject {
  COLORREF color = 0;
  bool hollow = false;  // NULL_PEN
  UINT style = PS_SOLID;
  LONG width = 1;  // in device pixels; 0 draws as 1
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

std::shared_ptr<BrushObject> FindBrush(HGDIOBJ brush);
std::shared_ptr<PenObject> FindPen(HGDIOBJ pen);

}  // namespace platform::win32::gdi32

extern "C" {
// Deletes a pen, brush, font, bitmap, region or palette: TRUE. A stock object or system colour
// brush stays and TRUE is returned. FALSE for an object selected into a DC, for a device context
// (ReleaseDC and DeleteDC are theirs) and for no object.
BOOL WINAPI DeleteObject(HGDIOBJ object);
// The OBJ_ kind of an object; 0 for none.
DWORD WINAPI GetObjectType(HGDIOBJ object);
// What an object is, into `buffer` of `size` bytes: a BITMAP or DIBSECTION, a LOGPEN, a LOGBRUSH;
// with a null buffer the size it needs. The bytes written, 0 on failure.
INT WINAPI GetObjectW(HGDIOBJ object, INT size, LPVOID buffer);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HBRUSH WINAPI CreateHatchBrush(INT hatch, COLORREF color);
// A brush of the bitmap's pixels as they are now (the bitmap may be deleted after).
HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap);
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* brush);
HPEN WINAPI CreatePen(INT style, INT width, COLORREF color);
HPEN WINAPI CreatePenIndirect(const LOGPEN* pen);
}
