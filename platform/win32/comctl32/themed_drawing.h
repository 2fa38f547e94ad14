// What the list view and its header draw alike, in the flat light look of version 6 of the
// common controls: solid fills, the thin grey lines between columns and the sort arrow.
#pragma once

#include "../gdi32/gdi_types.h"

namespace platform::win32::comctl32 {

// The grey of the lines between header items and of grid lines.
constexpr COLORREF kDividerColor = RGB(229, 229, 229);
// A header item under a pressed button, and under the pointer.
constexpr COLORREF kPressedHeaderColor = RGB(188, 220, 244);
// The sort arrow's grey.
constexpr COLORREF kSortArrowColor = RGB(150, 150, 150);

// Fills `rect` with `color`, selecting no object into the DC (the background colour is restored).
void FillSolid(HDC dc, const RECT& rect, COLORREF color);
// A one-pixel line from (x0, y0) to (x1, y1), the end excluded, in `color`.
void DrawLine(HDC dc, INT x0, INT y0, INT x1, INT y1, COLORREF color);
// A chevron 9 pixels wide and 5 high with its top-left corner at (x, y), pointing up or down.
void DrawSortArrow(HDC dc, INT x, INT y, bool up, COLORREF color);

}  // namespace platform::win32::comctl32
