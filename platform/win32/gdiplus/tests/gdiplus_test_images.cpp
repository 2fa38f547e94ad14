#include "gdiplus_test_images.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The platform's types already define INT32 (a 32-bit int), which libjpeg's own (a long) would
// clash with.
#define XMD_H
#include <jpeglib.h>
#undef XMD_H


namespace gdiplus_test {

std::vector<BYTE> EncodePng(const Pixels& pixels, int width, int height, bool alpha) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  std::vector<BYTE> rows;
  for (Gdiplus::ARGB p : pixels) {
    rows.push_back(static_cast<BYTE>(p));
    rows.push_back(static_cast<BYTE>(p >> 8));
    rows.push_back(static_cast<BYTE>(p >> 16));
    if (alpha) rows.push_back(static_cast<BYTE>(p >> 24));
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr);
  std::vector<BYTE> file(size);
  png_image_write_to_memory(&image, file.data(), &size, 0, rows.data(), 0, nullptr);
  file.resize(size);
  return file;
}

std::vector<BYTE> EncodeJpeg(const Pixels& pixels, int width, int height, int quality) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<BYTE> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Gdiplus::ARGB p = pixels[static_cast<size_t>(y * width + x)];
      row[static_cast<size_t>(x) * 3] = static_cast<BYTE>(p >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<BYTE>(p >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<BYTE>(p);
    }
    JSAMPROW rowPointer = row.data();
    jpeg_write_scanlines(&info, &rowPointer, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<BYTE> file(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return file;
}

namespace {
void PutU16(std::vector<BYTE>* out, UINT v) {
  out->push_back(static_cast<BYTE>(v));
  out->push_back(static_cast<BYTE>(v >> 8));
}
void PutU32(std::vector<BYTE>* out, UINT v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
}  // namespace

std::vector<BYTE> EncodeBmp(const Pixels& pixels, int width, int height, int bitsPerPixel, bool topDown) {
  UINT stride = ((static_cast<UINT>(width) * static_cast<UINT>(bitsPerPixel) + 31) / 32) * 4;
  UINT dataSize = stride * static_cast<UINT>(height);
  std::vector<BYTE> file;
  file.push_back('B');
  file.push_back('M');
  PutU32(&file, 54 + dataSize);
  PutU32(&file, 0);
  PutU32(&file, 54);
  PutU32(&file, 40);
  PutU32(&file, static_cast<UINT>(width));
  PutU32(&file, static_cast<UINT>(topDown ? -height : height));
  PutU16(&file, 1);
  PutU16(&file, static_cast<UINT>(bitsPerPixel));
  PutU32(&file, 0);  // BI_RGB
  PutU32(&file, dataSize);
  PutU32(&file, 2835);
  PutU32(&file, 2835);
  PutU32(&file, 0);
  PutU32(&file, 0);
  for (int row = 0; row < height; ++row) {
    int y = topDown ? row : height - 1 - row;
    size_t start = file.size();
    for (int x = 0; x < width; ++x) {
      Gdiplus::ARGB p = pixels[static_cast<size_t>(y * width + x)];
      file.push_back(static_cast<BYTE>(p));
      file.push_back(static_cast<BYTE>(p >> 8));
      file.push_back(static_cast<BYTE>(p >> 16));
      if (bitsPerPixel == 32) file.push_back(0x5A);  // unused by readers of 32 bpp BI_RGB
    }
    file.resize(start + stride, 0);
  }
  return file;
}

Pixels TestPattern(int width, int height, bool alpha) {
  Pixels pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      UINT a = alpha ? static_cast<UINT>((x * 37 + y * 11) % 256) : 255;
      UINT r = static_cast<UINT>((x * 53) % 256), g = static_cast<UINT>((y * 71) % 256);
      UINT b = static_cast<UINT>((x * y * 13 + 7) % 256);
      pixels.push_back(a << 24 | r << 16 | g << 8 | b);
    }
  }
  return pixels;
}

}  // namespace gdiplus_test
