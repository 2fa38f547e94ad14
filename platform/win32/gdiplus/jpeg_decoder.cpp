#include "jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>

// The platform's types already define INT32 (a 32-bit int), which libjpeg's own (a long) would
// clash with.
#define XMD_H
#include <jpeglib.h>
#include <jerror.h>
#undef XMD_H

namespace platform::win32::gdiplus {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the decoding call's frame. Nothing in that frame has a destructor, so the jump skips none.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf escape;
};

[[noreturn]] void FailDecoding(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1);
}

// Warnings stay quiet, except the end of the data before the image is complete.
void OnMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) FailDecoding(info);
}

void Quiet(j_common_ptr) {}

// The decoding of one image into `decoded`, allocated once the header is read; false on any
// error. Its own locals are all trivial, as the jump back into this frame requires.
bool RunDecoder(jpeg_decompress_struct* info, JpegErrors* errors, const BYTE* bytes, size_t size, OwnedPixels* decoded) {
  if (setjmp(errors->escape) != 0) return false;
  jpeg_mem_src(info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(info, TRUE);
  info->out_color_space = JCS_EXT_BGR;
  jpeg_calc_output_dimensions(info);
  if (info->output_width > 0x7FFFFFFFu || info->output_height > 0x7FFFFFFFu) return false;
  if (AllocatePixels(static_cast<INT>(info->output_width), static_cast<INT>(info->output_height),
                     Gdiplus::PixelFormat24bppRGB, decoded) != Gdiplus::Ok) {
    return false;
  }
  jpeg_start_decompress(info);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = decoded->view.At(0, static_cast<INT>(info->output_scanline));
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  return true;
}

}  // namespace

bool LooksLikeJpeg(const BYTE* bytes, size_t size) {
  return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

Gdiplus::Status DecodeJpeg(const BYTE* bytes, size_t size, OwnedPixels* pixels) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = FailDecoding;
  errors.manager.emit_message = OnMessage;
  errors.manager.output_message = Quiet;
  jpeg_create_decompress(&info);
  OwnedPixels decoded;
  bool complete = RunDecoder(&info, &errors, bytes, size, &decoded);
  jpeg_destroy_decompress(&info);
  if (!complete) return Gdiplus::OutOfMemory;
  *pixels = std::move(decoded);
  return Gdiplus::Ok;
}

}  // namespace platform::win32::gdiplus
