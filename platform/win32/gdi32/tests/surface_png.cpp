#include "surface_png.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace platform::win32::gdi32::testing {

bool WriteSurfacePng(const PixelSurface& surface, const std::string& path) {
  if (surface.Empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width), static_cast<png_uint_32>(surface.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(surface.width) * 3);
    for (LONG y = 0; y < surface.height; ++y) {
      for (LONG x = 0; x < surface.width; ++x) {
        DWORD argb = surface.Read(x, y);
        row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(argb >> 16);
        row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(argb >> 8);
        row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(argb);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  return std::fclose(file) == 0 && written;
}

}  // namespace platform::win32::gdi32::testing
