#include "icon_image.h"

#include <algorithm>
#include <cstring>

#include "../../base/winerror.h"
#include "../gdi32/alpha_blend.h"
#include "../gdi32/blits.h"
#include "../gdi32/device_context.h"
#include "../gdi32/dib_transfer.h"
#include "../gdi32/gdi_objects.h"
#include "call_failure.h"

namespace platform::win32::user32 {
namespace {

constexpr DWORD kMaskWhite = 0x00FFFFFF;

DWORD Premultiplied(DWORD argb) {
  DWORD a = argb >> 24;
  auto scale = [a](DWORD channel) { return (channel * a + 127) / 255; };
  return a << 24 | scale(argb >> 16 & 0xFF) << 16 | scale(argb >> 8 & 0xFF) << 8 | scale(argb & 0xFF);
}

// A memory DC drawing on a 32 bpp top-down DIB section the size of an image, whose pixels the
// drawing fills in before each blit from it.
class ScratchSurface {
 public:
  ScratchSurface(LONG width, LONG height) : count_(static_cast<size_t>(width) * static_cast<size_t>(height)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<DWORD*>(bits);
    if (bitmap_ != nullptr) {
      dc_ = CreateCompatibleDC(nullptr);
      previous_ = SelectObject(dc_, bitmap_);
    }
  }
  ~ScratchSurface() {
    if (dc_ != nullptr) {
      SelectObject(dc_, previous_);
      DeleteDC(dc_);
    }
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
  }
  ScratchSurface(const ScratchSurface&) = delete;
  ScratchSurface& operator=(const ScratchSurface&) = delete;

  bool Ready() const { return dc_ != nullptr && bits_ != nullptr; }
  HDC dc() const { return dc_; }
  template <class Pixel>
  void Fill(Pixel pixelAt) {
    for (size_t i = 0; i < count_; ++i) bits_[i] = pixelAt(i);
  }

 private:
  size_t count_;
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  DWORD* bits_ = nullptr;
};

BOOL BlendImage(HDC dc, INT x, INT y, INT width, INT height, const IconImage& image, ScratchSurface& scratch) {
  scratch.Fill([&](size_t i) { return Premultiplied(image.pixels[i]); });
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  bool stretched = width != image.width || height != image.height;
  INT mode = SetStretchBltMode(dc, stretched ? HALFTONE : COLORONCOLOR);
  BOOL drawn = AlphaBlend(dc, x, y, width, height, scratch.dc(), 0, 0, image.width, image.height, blend);
  SetStretchBltMode(dc, mode);
  return drawn;
}

BOOL MaskAndImage(HDC dc, INT x, INT y, INT width, INT height, const IconImage& image, UINT flags,
                  ScratchSurface& scratch) {
  INT mode = SetStretchBltMode(dc, COLORONCOLOR);
  BOOL drawn = TRUE;
  if ((flags & DI_MASK) != 0) {
    scratch.Fill([&](size_t i) { return image.mask[i] != 0 ? kMaskWhite : 0u; });
    DWORD rop = (flags & DI_IMAGE) != 0 ? SRCAND : SRCCOPY;
    drawn = StretchBlt(dc, x, y, width, height, scratch.dc(), 0, 0, image.width, image.height, rop);
  }
  if (drawn && (flags & DI_IMAGE) != 0) {
    scratch.Fill([&](size_t i) { return image.pixels[i] & 0x00FFFFFFu; });
    DWORD rop = (flags & DI_MASK) != 0 ? SRCINVERT : SRCCOPY;
    drawn = StretchBlt(dc, x, y, width, height, scratch.dc(), 0, 0, image.width, image.height, rop);
  }
  SetStretchBltMode(dc, mode);
  return drawn;
}

}  // namespace

IconImage ResizedImage(const IconImage& image, LONG width, LONG height) {
  if (width == image.width && height == image.height) return image;
  IconImage resized = IconImage::Blank(width, height);
  resized.alpha = image.alpha;
  resized.bitsPerPixel = image.bitsPerPixel;
  for (LONG y = 0; y < height; ++y) {
    LONG fromY = static_cast<LONG>(static_cast<LONGLONG>(y) * image.height / height);
    for (LONG x = 0; x < width; ++x) {
      LONG fromX = static_cast<LONG>(static_cast<LONGLONG>(x) * image.width / width);
      resized.pixels[resized.Index(x, y)] = image.pixels[image.Index(fromX, fromY)];
      resized.mask[resized.Index(x, y)] = image.mask[image.Index(fromX, fromY)];
    }
  }
  return resized;
}

BOOL DrawIconImage(HDC dc, INT x, INT y, INT width, INT height, const IconImage& image, UINT flags) {
  if ((flags & DI_NORMAL) == 0 || image.width <= 0 || image.height <= 0) {
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (width == 0 || height == 0) return TRUE;
  ScratchSurface scratch(image.width, image.height);
  if (!scratch.Ready()) return FailWith(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  if (image.alpha && (flags & DI_IMAGE) != 0) return BlendImage(dc, x, y, width, height, image, scratch);
  return MaskAndImage(dc, x, y, width, height, image, flags, scratch);
}

bool ReadBitmapPixels(HBITMAP bitmap, LONG* width, LONG* height, WORD* bitsPerPixel, std::vector<DWORD>* pixels) {
  BITMAP info{};
  if (bitmap == nullptr || GetObjectType(bitmap) != OBJ_BITMAP || GetObjectW(bitmap, sizeof(info), &info) == 0) {
    return false;
  }
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = info.bmWidth;
  request.bmiHeader.biHeight = -info.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  pixels->assign(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight), 0);
  HDC dc = CreateCompatibleDC(nullptr);
  INT lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels->data(), &request, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (lines != info.bmHeight) return false;
  *width = info.bmWidth;
  *height = info.bmHeight;
  *bitsPerPixel = info.bmBitsPixel;
  if (info.bmBitsPixel != 32) {
    for (DWORD& pixel : *pixels) pixel &= 0x00FFFFFFu;
  }
  return true;
}

HBITMAP NewColorBitmap(LONG width, LONG height, const DWORD* pixels) {
  return CreateBitmap(width, height, 1, 32, pixels);
}

HBITMAP NewMaskBitmap(LONG width, LONG height, const BYTE* bits) {
  // Monochrome rows of whole 16-bit words, the first pixel in the top bit.
  size_t rowBytes = static_cast<size_t>((width + 15) / 16) * 2;
  std::vector<BYTE> packed(rowBytes * static_cast<size_t>(height), 0);
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      if (bits[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] == 0) continue;
      packed[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return CreateBitmap(width, height, 1, 1, packed.data());
}

}  // namespace platform::win32::user32
