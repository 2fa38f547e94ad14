// The pixel work of the frame sender: 32-bit surfaces to the 24-bit B, G, R rows the peer draws,
// 16-bit RGB 5-6-5 to and from 32 bits (for pointer composition), and the rotation of a region
// into the peer's orientation. Rows of the output have no padding.
#pragma once

#include <wdm.h>

#include "frame_rectangles.h"

constexpr ULONG kMaxRotation = 3;

// Keeps bytes 0, 1 and 2 of every 4-byte pixel: `width` x `height` pixels from rows `sourcePitch`
// bytes apart into rows of width x 3 bytes.
VOID Convert32To24(const UCHAR* source, ULONG sourcePitch, ULONG width, ULONG height, UCHAR* destination);

// Copies rows of `width` pixels of `bytesPerPixel` bytes from rows `sourcePitch` bytes apart into
// rows without padding.
VOID CopyRegionRows(const UCHAR* source, ULONG sourcePitch, ULONG width, ULONG height, ULONG bytesPerPixel,
                    UCHAR* destination);

// One pixel: 5-6-5 to 0x00RRGGBB with the low bits of each channel 0, and back.
constexpr ULONG Expand565(USHORT pixel) {
  return (static_cast<ULONG>(pixel >> 11) << 19) | (static_cast<ULONG>((pixel >> 5) & 0x3F) << 10) |
         (static_cast<ULONG>(pixel & 0x1F) << 3);
}
constexpr USHORT Pack565(ULONG pixel) {
  return static_cast<USHORT>(((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) | ((pixel >> 3) & 0x001F));
}

// A region of 5-6-5 pixels (rows `sourcePitch` bytes apart) to 32-bit pixels without padding, and
// 32-bit pixels without padding back to 5-6-5.
VOID Expand565Region(const UCHAR* source, ULONG sourcePitch, ULONG width, ULONG height, ULONG* destination);
VOID Pack565Region(const ULONG* source, ULONG width, ULONG height, USHORT* destination);

// Where `region` of a display of displayWidth x displayHeight pixels lands after `rotation`
// (1: a quarter turn clockwise, 2: a half turn, 3: three quarters); false for a rotation above 3.
bool RotatedRect(const FRAME_RECT& region, ULONG displayWidth, ULONG displayHeight, ULONG rotation,
                 FRAME_RECT* rotated);

// Rotates `width` x `height` whole pixels of `bytesPerPixel` (1 to 4) bytes, rows without padding,
// into `destination` (the rotated size, rows without padding); false for a rotation above 3 or
// another pixel size, and nothing is written.
bool RotateRegion(const UCHAR* source, ULONG width, ULONG height, ULONG bytesPerPixel, ULONG rotation,
                  UCHAR* destination);
