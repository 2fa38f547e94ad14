// Lines and filled shapes drawn with the DC's pen and brush, mixed with the destination by its
// ROP2 mode, and single pixels. The pixel rules are GDI's: a line leaves out its last point;
// Rectangle, RoundRect and Ellipse take a bounding box whose right and bottom edges are outside,
// the outline (the pen's width, drawn inside the box) around an interior filled with the brush
// (with a null pen the filled box is one pixel smaller in each direction); Polygon fills the
// pixels whose centres lie inside (ALTERNATE or WINDING) and outlines every edge.
#pragma once

#include "device_context.h"

extern "C" {
BOOL WINAPI MoveToEx(HDC dc, INT x, INT y, LPPOINT previous);
BOOL WINAPI GetCurrentPositionEx(HDC dc, LPPOINT position);
BOOL WINAPI LineTo(HDC dc, INT x, INT y);
BOOL WINAPI Polyline(HDC dc, const POINT* points, INT count);
BOOL WINAPI Polygon(HDC dc, const POINT* points, INT count);
BOOL WINAPI Rectangle(HDC dc, INT left, INT top, INT right, INT bottom);
BOOL WINAPI RoundRect(HDC dc, INT left, INT top, INT right, INT bottom, INT width, INT height);
BOOL WINAPI Ellipse(HDC dc, INT left, INT top, INT right, INT bottom);
// The colour written (black or white on a monochrome bitmap); CLR_INVALID where the DC may not draw.
COLORREF WINAPI SetPixel(HDC dc, INT x, INT y, COLORREF color);
COLORREF WINAPI GetPixel(HDC dc, INT x, INT y);
}

namespace platform::win32::gdi32 {

// The fills of user32's FillRect, FrameRect (a one-pixel border) and InvertRect, `rect` in
// logical coordinates; false when `dc` is no DC or `brush` no brush.
bool FillRectWithBrush(HDC dc, const RECT& rect, HBRUSH brush);
bool FrameRectWithBrush(HDC dc, const RECT& rect, HBRUSH brush);
bool InvertRectOnDC(HDC dc, const RECT& rect);

}  // namespace platform::win32::gdi32
