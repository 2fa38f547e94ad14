// Image files made in memory for the GDI+ tests and the decoder fuzz target: PNG through libpng,
// JPEG through libjpeg, BMP written byte by byte.
#pragma once

#include <vector>

#include "platform/win32/gdiplus/gdiplus_flat.h"

namespace gdiplus_test {

using Pixels = std::vector<Gdiplus::ARGB>;  // rows top to bottom, non-premultiplied

// alpha: a 32-bit RGBA file; otherwise RGB (the pixels' alpha dropped).
std::vector<BYTE> EncodePng(const Pixels& pixels, int width, int height, bool alpha);
std::vector<BYTE> EncodeJpeg(const Pixels& pixels, int width, int height, int quality);
// bitsPerPixel 24 or 32; bottom-up unless topDown.
std::vector<BYTE> EncodeBmp(const Pixels& pixels, int width, int height, int bitsPerPixel, bool topDown);

// A pattern with every channel varying (alpha too, when `alpha`).
Pixels TestPattern(int width, int height, bool alpha);

}  // namespace gdiplus_test
