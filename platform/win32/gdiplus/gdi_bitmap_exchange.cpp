#include "gdi_bitmap_exchange.h"

#include "../gdi32/device_context.h"
#include "../gdi32/dib_transfer.h"
#include "../gdi32/gdi_objects.h"

namespace platform::win32::gdiplus {
namespace {

// A top-down DIB header of `width` x `height` at `bitsPerPixel`.
BITMAPINFO TopDownInfo(INT width, INT height, WORD bitsPerPixel) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bitsPerPixel;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace

Gdiplus::Status PixelsOfGdiBitmap(HBITMAP bitmap, OwnedPixels* pixels) {
  BITMAP described{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof(described), &described) != sizeof(described)) {
    return Gdiplus::InvalidParameter;
  }
  bool threeBytes = described.bmBitsPixel == 24;
  Gdiplus::PixelFormat format = threeBytes ? Gdiplus::PixelFormat24bppRGB : Gdiplus::PixelFormat32bppRGB;
  Gdiplus::Status status = AllocatePixels(described.bmWidth, described.bmHeight, format, pixels);
  if (status != Gdiplus::Ok) return status;
  // A DIB row and a GDI+ row of these formats are both whole pixels rounded up to four bytes, so
  // GDI writes the rows straight into the image.
  BITMAPINFO info = TopDownInfo(described.bmWidth, described.bmHeight, threeBytes ? 24 : 32);
  HDC dc = CreateCompatibleDC(nullptr);
  INT lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(described.bmHeight), pixels->view.scan0, &info,
                        DIB_RGB_COLORS);
  DeleteDC(dc);
  return lines == described.bmHeight ? Gdiplus::Ok : Gdiplus::Win32Error;
}

Gdiplus::Status GdiBitmapOfPixels(const PixelBuffer& pixels, Gdiplus::ARGB background, HBITMAP* bitmap) {
  BITMAPINFO info = TopDownInfo(pixels.width, pixels.height, 32);
  void* bits = nullptr;
  *bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (*bitmap == nullptr) return Gdiplus::Win32Error;
  PixelBuffer section{static_cast<BYTE*>(bits), pixels.width, pixels.height, pixels.width * 4,
                      Gdiplus::PixelFormat32bppPARGB};
  for (INT y = 0; y < pixels.height; ++y) {
    for (INT x = 0; x < pixels.width; ++x) {
      section.Write(x, y, background);
      section.Blend(x, y, Premultiply(pixels.Read(x, y)));
    }
  }
  return Gdiplus::Ok;
}

}  // namespace platform::win32::gdiplus
