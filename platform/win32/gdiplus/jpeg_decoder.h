// JPEG images through libjpeg(-turbo): greyscale and colour decode to 24bpp RGB. A file that ends
// before its last scan is corrupt here (libjpeg alone would fill the rest with grey).
#pragma once

#include <cstddef>

#include "pixel_buffer.h"

namespace platform::win32::gdiplus {

// Whether the bytes begin as a JPEG file does.
bool LooksLikeJpeg(const BYTE* bytes, size_t size);
// OutOfMemory for a corrupt, truncated or too large image.
Gdiplus::Status DecodeJpeg(const BYTE* bytes, size_t size, OwnedPixels* pixels);

}  // namespace platform::win32::gdiplus
