#include "screen_image.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace platform::machine {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports failures by longjmp; the handler keeps its message first.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error != nullptr) *error = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

std::vector<png_byte> RgbRows(const ScreenImage& image) {
  std::vector<png_byte> rgb(image.pixels.size() * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    rgb[i * 3] = static_cast<png_byte>(image.pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<png_byte>(image.pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<png_byte>(image.pixels[i]);
  }
  return rgb;
}


// The libpng work of a write and of a read, each returning false when libpng failed (it jumps
// back here): what they fill lives with their callers, so that a jump leaves nothing behind.
bool EncodeRows(png_structp png, png_infop info, std::FILE* out, const ScreenImage& image, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_write_image(png, rows->data());
  png_write_end(png, nullptr);
  return true;
}

struct PngShape {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  size_t channels = 0;
};

bool DecodeRows(png_structp png, png_infop info, std::FILE* in, std::vector<png_byte>* bytes,
                std::vector<png_bytep>* rows, PngShape* shape) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, in);
  png_set_user_limits(png, 16384, 16384);
  png_read_info(png, info);
  shape->width = png_get_image_width(png, info);
  shape->height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  if (png_get_bit_depth(png, info) != 8 || (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA))
    png_error(png, "not an 8-bit RGB or RGBA image");
  shape->channels = type == PNG_COLOR_TYPE_RGB ? 3 : 4;
  const size_t rowBytes = static_cast<size_t>(shape->width) * shape->channels;
  bytes->resize(rowBytes * shape->height);
  rows->resize(shape->height);
  for (size_t y = 0; y < shape->height; ++y) (*rows)[y] = bytes->data() + y * rowBytes;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool WritePng(const ScreenImage& image, const std::filesystem::path& file, std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    *error = "an empty or inconsistent image";
    return false;
  }
  File out(std::fopen(file.c_str(), "wb"));
  if (out == nullptr) {
    *error = "cannot create " + file.string();
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *error = "no memory for libpng";
    return false;
  }
  std::vector<png_byte> rgb = RgbRows(image);
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = rgb.data() + y * static_cast<size_t>(image.width) * 3;
  const bool encoded = EncodeRows(png, info, out.get(), image, &rows);
  png_destroy_write_struct(&png, &info);
  if (encoded && std::fflush(out.get()) != 0) {
    *error = "cannot write " + file.string();
    return false;
  }
  return encoded;
}

bool ReadPng(const std::filesystem::path& file, ScreenImage* image, std::string* error) {
  File in(std::fopen(file.c_str(), "rb"));
  if (in == nullptr) {
    *error = "cannot open " + file.string();
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "no memory for libpng";
    return false;
  }
  std::vector<png_byte> bytes;
  std::vector<png_bytep> rows;
  PngShape shape;
  const bool decoded = DecodeRows(png, info, in.get(), &bytes, &rows, &shape);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!decoded) return false;
  *image = ScreenImage(static_cast<int32_t>(shape.width), static_cast<int32_t>(shape.height));
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    const png_byte* p = bytes.data() + i * shape.channels;
    image->pixels[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  return true;
}

}  // namespace platform::machine
