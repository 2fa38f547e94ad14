#include "themed_drawing.h"

#include "../gdi32/device_context.h"
#include "../gdi32/gdi_objects.h"
#include "../gdi32/shapes.h"
#include "../gdi32/text_output.h"

namespace platform::win32::comctl32 {

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  COLORREF previous = SetBkColor(dc, color);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  SetBkColor(dc, previous);
}

void DrawLine(HDC dc, INT x0, INT y0, INT x1, INT y1, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ previous = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, previous);
  DeleteObject(pen);
}

void DrawSortArrow(HDC dc, INT x, INT y, bool up, COLORREF color) {
  // Two strokes from the tip outwards, one row lower (or higher) per column.
  for (INT step = 0; step < 5; ++step) {
    INT row = up ? y + step : y + 4 - step;
    SetPixel(dc, x + 4 - step, row, color);
    SetPixel(dc, x + 4 + step, row, color);
  }
}

}  // namespace platform::win32::comctl32
