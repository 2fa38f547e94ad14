// Device-independent bitmaps in and out of GDI: StretchDIBits and SetDIBitsToDevice draw a DIB
// held by the program onto a DC; GetDIBits reads a bitmap out as a DIB of the format asked for.
// DIBs are read in 32 bpp (BI_RGB, or BI_BITFIELDS with the masks of BI_RGB), 24 bpp and, through
// their colour table, 1, 4 and 8 bpp; bottom-up for a positive biHeight, top-down for a negative
// one. The y of a source rectangle in a bottom-up DIB counts from its bottom row, as GDI has it.
#pragma once

#include "bitmap_objects.h"

extern "C" {
// The scan lines drawn (the source height), 0 on failure.
INT WINAPI StretchDIBits(HDC dc, INT x, INT y, INT width, INT height, INT sourceX, INT sourceY, INT sourceWidth,
                  INT sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Draws the part of a DIB held in `bits` (its scan lines startScan to startScan + lines - 1) at the
// DIB's own size; the scan lines given, 0 on failure.
INT WINAPI SetDIBitsToDevice(HDC dc, INT x, INT y, DWORD width, DWORD height, INT sourceX, INT sourceY, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Scan lines startScan to startScan + lines - 1 of the bitmap into `bits` in the format of
// `info` (32, 24 or 1 bpp BI_RGB; 1 bpp gets a black and white colour table); the lines copied.
// With null `bits`: a biBitCount of 0 gets the bitmap's own format filled in, any other gets
// biSizeImage; non-zero then.
INT WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
}
