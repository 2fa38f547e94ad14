// The pixels of one icon, cursor or image-list image, and how they are drawn onto a DC.
//
// An image has colour pixels (0xAARRGGBB, straight alpha, row by row from the top) and an AND
// mask of the same size (1: the destination shows through, XORed with the colour pixel; 0: the
// colour pixel replaces it). An image whose colour bitmap was 32 bpp with any alpha other than 0
// is drawn by that alpha instead (blended over the destination) and its mask serves DI_MASK only.
//
// Drawing (DI_ flags): DI_NORMAL puts the mask down with SRCAND and the colour with SRCINVERT
// (or blends an alpha image); DI_MASK alone copies the mask (white where transparent), DI_IMAGE
// alone copies the colour pixels (an alpha image is still blended). The image is stretched to the
// size asked for.
#pragma once

#include <vector>

#include "../gdi32/bitmap_objects.h"
#include "../gdi32/gdi_types.h"

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_COMPAT 0x0004
#define DI_DEFAULTSIZE 0x0008
#define DI_NOMIRROR 0x0010

namespace platform::win32::user32 {

struct IconImage {
  LONG width = 0;
  LONG height = 0;
  std::vector<DWORD> pixels;  // width * height colour (XOR) pixels
  std::vector<BYTE> mask;     // width * height AND bits, 0 or 1
  bool alpha = false;         // drawn by the pixels' alpha
  WORD bitsPerPixel = 32;     // of the colour bitmap it came from; 1: a monochrome icon (no colour bitmap)

  // An opaque image of `width` x `height` black pixels.
  static IconImage Blank(LONG width, LONG height) {
    IconImage image;
    image.width = width;
    image.height = height;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    image.pixels.assign(count, 0);
    image.mask.assign(count, 0);
    return image;
  }
  size_t Index(LONG x, LONG y) const { return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x); }
};

// Whether any pixel has alpha other than 0.
inline bool AnyAlpha(const std::vector<DWORD>& pixels) {
  for (DWORD pixel : pixels) {
    if ((pixel >> 24) != 0) return true;
  }
  return false;
}
// A mask from alpha: 1 where a pixel is fully transparent.
inline std::vector<BYTE> MaskOfAlpha(const std::vector<DWORD>& pixels) {
  std::vector<BYTE> mask(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) mask[i] = (pixels[i] >> 24) == 0 ? 1 : 0;
  return mask;
}
// The image resampled (nearest pixel) to `width` x `height`.
IconImage ResizedImage(const IconImage& image, LONG width, LONG height);

// Draws the image into `width` x `height` at (x, y) (logical coordinates) by the DI_ flags;
// FALSE when `dc` draws nowhere or no DI_MASK / DI_IMAGE flag is given.
BOOL DrawIconImage(HDC dc, INT x, INT y, INT width, INT height, const IconImage& image, UINT flags);

// A bitmap's pixels as 0xAARRGGBB rows from the top, its size and depth (1, 24 or 32); false for
// no bitmap. A monochrome bitmap reads black (0) and white (0x00FFFFFF).
bool ReadBitmapPixels(HBITMAP bitmap, LONG* width, LONG* height, WORD* bitsPerPixel, std::vector<DWORD>* pixels);
// A 32 bpp bitmap of the pixels (alpha kept) and a monochrome one of mask bits (1: white).
HBITMAP NewColorBitmap(LONG width, LONG height, const DWORD* pixels);
HBITMAP NewMaskBitmap(LONG width, LONG height, const BYTE* bits);

}  // namespace platform::win32::user32
