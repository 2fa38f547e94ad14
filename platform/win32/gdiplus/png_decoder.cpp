#include "png_decoder.h"

#include <png.h>

#include <cstring>

namespace platform::win32::gdiplus {
namespace {

// libpng's simplified reader keeps its error handling inside (it answers 0 and frees what it
// took); this frees its state on every way out.
class PngReader {
 public:
  PngReader() {
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngReader() { png_image_free(&image_); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  png_image& Image() { return image_; }

 private:
  png_image image_;
};

}  // namespace

bool LooksLikePng(const BYTE* bytes, size_t size) {
  static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

Gdiplus::Status DecodePng(const BYTE* bytes, size_t size, OwnedPixels* pixels) {
  PngReader reader;
  png_image& image = reader.Image();
  if (png_image_begin_read_from_memory(&image, bytes, size) == 0) return Gdiplus::OutOfMemory;
  if (image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu) return Gdiplus::OutOfMemory;
  bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  Gdiplus::PixelFormat format = alpha ? Gdiplus::PixelFormat32bppARGB : Gdiplus::PixelFormat24bppRGB;
  OwnedPixels decoded;
  Gdiplus::Status status =
      AllocatePixels(static_cast<INT>(image.width), static_cast<INT>(image.height), format, &decoded);
  if (status != Gdiplus::Ok) return status == Gdiplus::InvalidParameter ? Gdiplus::OutOfMemory : status;
  if (png_image_finish_read(&image, nullptr, decoded.view.scan0, decoded.view.stride, nullptr) == 0) {
    return Gdiplus::OutOfMemory;
  }
  *pixels = std::move(decoded);
  return Gdiplus::Ok;
}

}  // namespace platform::win32::gdiplus
