// GDI+ pixels to and from GDI bitmaps, through gdi32's own calls (GetObjectW, GetDIBits,
// CreateDIBSection): a GDI bitmap of 24 bpp becomes 24bppRGB pixels, any other 32bppRGB (its
// alpha byte ignored); a GDI+ image becomes a 32 bpp top-down DIB section, composited over a
// background colour and kept premultiplied, as AlphaBlend and layered windows take it.
#pragma once

#include "pixel_buffer.h"

namespace platform::win32::gdiplus {

// InvalidParameter when `bitmap` is no GDI bitmap; Win32Error when GDI cannot read it.
Gdiplus::Status PixelsOfGdiBitmap(HBITMAP bitmap, OwnedPixels* pixels);
// Win32Error when GDI cannot make the section.
Gdiplus::Status GdiBitmapOfPixels(const PixelBuffer& pixels, Gdiplus::ARGB background, HBITMAP* bitmap);

}  // namespace platform::win32::gdiplus
