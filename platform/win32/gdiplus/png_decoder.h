// PNG images through libpng: any bit depth, colour type and interlacing; a file with alpha (or
// a transparent colour) decodes to 32bpp ARGB, any other to 24bpp RGB.
#pragma once

#include <cstddef>

#include "pixel_buffer.h"

namespace platform::win32::gdiplus {

// Whether the bytes begin as a PNG file does.
bool LooksLikePng(const BYTE* bytes, size_t size);
// OutOfMemory for a corrupt, truncated or too large image.
Gdiplus::Status DecodePng(const BYTE* bytes, size_t size, OwnedPixels* pixels);

}  // namespace platform::win32::gdiplus
