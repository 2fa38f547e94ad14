// BMP files: a file header, an information header of 40 bytes or more (the V4 and V5 headers
// too), uncompressed 24 bpp or 32 bpp rows (32 bpp also with the usual BI_BITFIELDS masks), top-down
// or bottom-up. Every offset and size the file gives is checked against its length.
#pragma once

#include <cstddef>

#include "pixel_buffer.h"

namespace platform::win32::gdiplus {

// Whether the bytes begin as a BMP file does.
bool LooksLikeBmp(const BYTE* bytes, size_t size);
// OutOfMemory for a corrupt, truncated or too large image.
Gdiplus::Status DecodeBmp(const BYTE* bytes, size_t size, OwnedPixels* pixels);

}  // namespace platform::win32::gdiplus
