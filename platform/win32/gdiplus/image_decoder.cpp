#include "image_decoder.h"

#include "bmp_decoder.h"
#include "jpeg_decoder.h"
#include "png_decoder.h"

namespace platform::win32::gdiplus {

Gdiplus::Status DecodeImage(const BYTE* bytes, size_t size, OwnedPixels* pixels) {
  if (LooksLikePng(bytes, size)) return DecodePng(bytes, size, pixels);
  if (LooksLikeJpeg(bytes, size)) return DecodeJpeg(bytes, size, pixels);
  if (LooksLikeBmp(bytes, size)) return DecodeBmp(bytes, size, pixels);
  return Gdiplus::UnknownImageFormat;
}

}  // namespace platform::win32::gdiplus
