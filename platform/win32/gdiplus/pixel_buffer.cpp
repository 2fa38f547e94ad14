#include "pixel_buffer.h"

#include <new>

namespace platform::win32::gdiplus {
namespace {

using Gdiplus::ARGB;

constexpr BYTE Alpha(ARGB c) { return static_cast<BYTE>(c >> 24); }
constexpr BYTE Red(ARGB c) { return static_cast<BYTE>(c >> 16); }
constexpr BYTE Green(ARGB c) { return static_cast<BYTE>(c >> 8); }
constexpr BYTE Blue(ARGB c) { return static_cast<BYTE>(c); }
constexpr ARGB Pack(UINT a, UINT r, UINT g, UINT b) { return a << 24 | r << 16 | g << 8 | b; }

// value * alpha / 255, rounded.
constexpr UINT Scale(UINT value, UINT alpha) {
  UINT product = value * alpha + 128;
  return (product + (product >> 8)) >> 8;
}

constexpr UINT Saturate(UINT value) { return value > 255 ? 255 : value; }

UINT Unscale(UINT value, UINT alpha) {
  UINT result = (value * 255 + alpha / 2) / alpha;
  return result > 255 ? 255 : result;
}

}  // namespace

Gdiplus::Status AllocatePixels(INT width, INT height, Gdiplus::PixelFormat format, OwnedPixels* pixels) {
  if (width <= 0 || height <= 0 || !IsSupportedFormat(format)) return Gdiplus::InvalidParameter;
  if (static_cast<INT64>(width) * height > kLargestImagePixels) return Gdiplus::OutOfMemory;
  INT stride = MinimalStride(width, format);
  size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
  pixels->bytes.reset(new (std::nothrow) BYTE[size]());
  if (pixels->bytes == nullptr) return Gdiplus::OutOfMemory;
  pixels->view = PixelBuffer{pixels->bytes.get(), width, height, stride, format};
  return Gdiplus::Ok;
}

bool IsSupportedFormat(Gdiplus::PixelFormat format) {
  return format == Gdiplus::PixelFormat32bppARGB || format == Gdiplus::PixelFormat32bppPARGB ||
         format == Gdiplus::PixelFormat32bppRGB || format == Gdiplus::PixelFormat24bppRGB;
}

INT MinimalStride(INT width, Gdiplus::PixelFormat format) {
  INT64 bytes = static_cast<INT64>(width) * (Gdiplus::GetPixelFormatSize(format) / 8);
  return static_cast<INT>((bytes + 3) & ~INT64{3});
}

ARGB Premultiply(ARGB color) {
  UINT a = Alpha(color);
  if (a == 255) return color;
  return Pack(a, Scale(Red(color), a), Scale(Green(color), a), Scale(Blue(color), a));
}

ARGB Unpremultiply(ARGB color) {
  UINT a = Alpha(color);
  if (a == 255) return color;
  if (a == 0) return 0;
  return Pack(a, Unscale(Red(color), a), Unscale(Green(color), a), Unscale(Blue(color), a));
}

ARGB PixelBuffer::Read(INT x, INT y) const {
  const BYTE* p = At(x, y);
  if (format == Gdiplus::PixelFormat24bppRGB) return Pack(255, p[2], p[1], p[0]);
  ARGB stored = Pack(p[3], p[2], p[1], p[0]);
  if (format == Gdiplus::PixelFormat32bppRGB) return stored | 0xFF000000u;
  if (format == Gdiplus::PixelFormat32bppPARGB) return Unpremultiply(stored);
  return stored;
}

void PixelBuffer::Write(INT x, INT y, ARGB color) const {
  BYTE* p = At(x, y);
  if (format == Gdiplus::PixelFormat32bppPARGB) color = Premultiply(color);
  // A colour without alpha stored where there is none: over black, as GDI+ flattens it.
  if (format == Gdiplus::PixelFormat24bppRGB || format == Gdiplus::PixelFormat32bppRGB) {
    color = Premultiply(color) | 0xFF000000u;
  }
  p[0] = Blue(color);
  p[1] = Green(color);
  p[2] = Red(color);
  if (format != Gdiplus::PixelFormat24bppRGB) p[3] = Alpha(color);
}

void PixelBuffer::Blend(INT x, INT y, ARGB source) const {
  UINT sa = Alpha(source);
  if (sa == 0) return;
  if (sa == 255) {
    Write(x, y, source);
    return;
  }
  ARGB below = Premultiply(Read(x, y));
  UINT keep = 255 - sa;
  ARGB out = Pack(Saturate(sa + Scale(Alpha(below), keep)), Saturate(Red(source) + Scale(Red(below), keep)),
                  Saturate(Green(source) + Scale(Green(below), keep)), Saturate(Blue(source) + Scale(Blue(below), keep)));
  if (format == Gdiplus::PixelFormat32bppPARGB) {
    BYTE* p = At(x, y);
    p[0] = Blue(out);
    p[1] = Green(out);
    p[2] = Red(out);
    p[3] = Alpha(out);
    return;
  }
  Write(x, y, Unpremultiply(out));
}

}  // namespace platform::win32::gdiplus
