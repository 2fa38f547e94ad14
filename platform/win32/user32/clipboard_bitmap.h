// CF_BITMAP and CF_DIB, one kept as the other: the clipboard holds a bitmap as a packed DIB (a
// BITMAPINFOHEADER, its colour table or masks, then the pixels), which crosses between programs
// as bytes; a reader asking for CF_BITMAP gets a bitmap of its own process made from it.
#pragma once

#include <vector>

#include "../gdi32/bitmap_objects.h"
#include "user32_types.h"

namespace platform::win32::user32 {

// The bitmap as a 32 bpp bottom-up BI_RGB packed DIB; empty when it is no bitmap of the process.
std::vector<BYTE> PackedDibOfBitmap(HBITMAP bitmap);
// A 32 bpp bitmap with the pixels of a packed DIB that GDI reads (1, 4, 8, 24 or 32 bpp); null
// when the bytes are no such DIB or fall short of what its header says.
HBITMAP BitmapOfPackedDib(const std::vector<BYTE>& dib);

}  // namespace platform::win32::user32
