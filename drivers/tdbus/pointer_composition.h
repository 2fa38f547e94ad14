// Drawing the mouse pointer into a region before it is sent. A pointer image is 32-bit pixels in
// one of two forms: format 4 carries an alpha value in its top byte, format 8 (a converted
// monochrome or colour shape) replaces the screen pixel where its top byte is 0 and combines it
// with XOR where it is 0xFF. Pointers of other formats are not drawn.
#pragma once

#include <wdm.h>

#include "frame_rectangles.h"

constexpr ULONG kPointerAlphaFormat = 4;
constexpr ULONG kPointerMaskFormat = 8;

// One pointer pixel over one screen pixel (both 0xTTRRGGBB).
ULONG ComposePointerPixel(ULONG screen, ULONG pointer, ULONG format);

struct POINTER_IMAGE {
  const ULONG* Pixels;
  ULONG Width;
  ULONG Height;
  ULONG Pitch;  // bytes from one row of Pixels to the next
  ULONG Format;
};

// Draws the pointer, its top-left pixel at display position (x, y), into the pixels of `region`
// (rows of region width x bytesPerPixel bytes, 3 or 4 bytes a pixel, B, G, R first); only the part
// of the pointer inside the region is drawn. `alphaOnly` applies the format-4 rule alone (the
// 16-bit path). False when nothing of the pointer lies in the region.
bool ComposePointer(UCHAR* pixels, const FRAME_RECT& region, ULONG bytesPerPixel, const POINTER_IMAGE& pointer,
                    LONG x, LONG y, bool alphaOnly);
