// Decoding an image file held in memory into pixels, its format told by its first bytes (PNG,
// JPEG, BMP). Images with alpha come out as 32bpp ARGB, the others as 24bpp RGB (a 32 bpp BMP as
// 32bpp RGB, its fourth byte unused as GDI+ reads it).
#pragma once

#include <cstddef>

#include "pixel_buffer.h"

namespace platform::win32::gdiplus {

// UnknownImageFormat when the first bytes are of no format known here; OutOfMemory for a corrupt
// or truncated image, or one too large.
Gdiplus::Status DecodeImage(const BYTE* bytes, size_t size, OwnedPixels* pixels);

}  // namespace platform::win32::gdiplus
