// Block transfers between DCs: BitBlt, StretchBlt, PatBlt and TransparentBlt, each mixing pattern,
// source and destination by a ROP3 code (raster_operation.h). A copy between a monochrome and a
// colour DC converts as GDI does: monochrome black becomes the destination DC's text colour and
// white its background colour; a colour pixel equal to the source DC's background colour becomes
// white, any other black. A same-size 32 bpp SRCCOPY copies whole rows.
#pragma once

#include "blit_mapping.h"
#include "brush_pattern.h"
#include "raster_operation.h"

extern "C" {
BOOL WINAPI BitBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY, DWORD rop);
BOOL WINAPI StretchBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY, INT sourceWidth,
                INT sourceHeight, DWORD rop);
BOOL WINAPI PatBlt(HDC dc, INT x, INT y, INT width, INT height, DWORD rop);
// A stretched copy leaving the destination where the source has `transparent` (RGB compared).
BOOL WINAPI TransparentBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY,
                    INT sourceWidth, INT sourceHeight, UINT transparent);
}

namespace platform::win32::gdi32 {

// Draws `source` (null for a ROP without one) through `geometry` onto the target by the ROP3
// table, with `pattern` where the table uses one. Under the content lock.
void DrawBlit(const RasterTarget& target, const BlitSource* source, BlitGeometry geometry, BYTE table,
              const BrushPattern* pattern);

// Fills `rect` (device coordinates) of the target with the pattern mixed by the ROP3 table.
void FillWithPattern(const RasterTarget& target, const RECT& rect, const BrushPattern& pattern, BYTE table);

// The source a DC offers a blit, and where its logical point `at` lies on the source's surface;
// false when it has no pixels.
bool SourceOfDC(const DeviceContext& dc, POINT at, BlitSource* source, POINT* onSurface);

}  // namespace platform::win32::gdi32
