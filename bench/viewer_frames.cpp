// Full-screen 1920 x 1080 updates as a viewer takes them - JPEG: the decoder wrapper into the
// decode buffer and the copy into the 24-bit frame buffer, then the paint (the frame buffer to the
// 32-bit DIB and StretchDIBits onto a 1920 x 1080 surface); raw: the rows copied in and the same
// paint - against libjpeg-turbo decoding the same JPEG bytes directly, in the same run. The JPEGs
// are desktop-like frames at the bus driver's default quality (75) and sampling (4:2:0).
//
// Usage: viewer_frames [frames, default 60]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <windows.h>

#include "bench/dib_surface.h"
#include "bench/round_times.h"
#include "lib/tdapix/tdap_frame_buffers.h"
#include "lib/tdapix/tdap_jpeg_decoder.h"

#define XMD_H
#include <jpeglib.h>
#undef XMD_H

using Clock = std::chrono::steady_clock;

namespace {

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
constexpr int kQuality = 75;

// A desktop-like frame: gradients, a few sharp-edged windows and some fine texture that moves.
std::vector<BYTE> Frame(int n) {
  std::vector<BYTE> frame(static_cast<size_t>(kWidth) * kHeight * 3);
  for (LONG y = 0; y < kHeight; ++y)
    for (LONG x = 0; x < kWidth; ++x) {
      BYTE* p = &frame[(static_cast<size_t>(y) * kWidth + x) * 3];
      const bool window = ((x + n * 8) / 240 + y / 180) % 3 == 0;
      const BYTE texture = static_cast<BYTE>((x * 7 + y * 13 + n) & 0x1F);
      p[0] = window ? 230 : static_cast<BYTE>(x / 8 + texture);
      p[1] = window ? 230 : static_cast<BYTE>(y / 5 + texture);
      p[2] = window ? 235 : static_cast<BYTE>(90 + texture);
    }
  return frame;
}

std::vector<BYTE> Encode(const std::vector<BYTE>& frame) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);  // the defaults sample 4:2:0
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<BYTE*>(&frame[static_cast<size_t>(info.next_scanline) * kWidth * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<BYTE> jpeg(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return jpeg;
}

// libjpeg-turbo on its own: the same bytes to B, G, R rows.
void DecodeBare(const std::vector<BYTE>& jpeg, std::vector<BYTE>& output) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), jpeg.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  const size_t stride = (static_cast<size_t>(info.output_width) * 3 + 3) & ~size_t{3};
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &output[info.output_scanline * stride];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 60;
  std::vector<std::vector<BYTE>> frames, jpegs;
  for (int n = 0; n < 4; ++n) {
    frames.push_back(Frame(n));
    jpegs.push_back(Encode(frames.back()));
  }
  tdap::TdFrameBuffers buffers;
  if (FAILED(buffers.Grow(static_cast<ULONGLONG>(kWidth + 32) * (kHeight + 32)))) std::abort();
  tdlink::bench::DibSurface screen(kWidth, kHeight);
  const tdap::TdPixelRect whole{0, 0, kWidth, kHeight};
  std::vector<BYTE> bareOutput(static_cast<size_t>(kWidth) * kHeight * 3);
  std::vector<BYTE> decodeOutput(static_cast<size_t>(kWidth) * kHeight * 4);

  auto paint = [&] {
    buffers.PaintOut(whole, kWidth, [&](const BYTE* dib) {
      BITMAPINFO info{};
      info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
      return StretchDIBits(screen.dc, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, dib, &info, DIB_RGB_COLORS,
                           SRCCOPY) != 0;
    });
  };

  tdlink::bench::RoundTimes bare, wrapper, jpegUpdate, rawUpdate;
  size_t jpegBytes = 0;
  for (int i = 0; i < count; ++i) {
    const std::vector<BYTE>& jpeg = jpegs[i % jpegs.size()];
    const std::vector<BYTE>& frame = frames[i % frames.size()];
    jpegBytes += jpeg.size();
    bare.Time([&] { DecodeBare(jpeg, bareOutput); });
    wrapper.Time([&] {
      tdap::TdJpegDecodeRequest request{};
      request.channels = 3;
      request.data = jpeg.data();
      request.dataLength = static_cast<ULONG>(jpeg.size());
      request.output = decodeOutput.data();
      request.outputCapacity = static_cast<ULONG>(decodeOutput.size());
      if (tdap::DecodeJpeg(&request) != tdap::kJpegDecoded) std::abort();
    });
    jpegUpdate.Time([&] {
      if (buffers.DecodeIn(jpeg.data(), static_cast<ULONG>(jpeg.size()), whole, kWidth, kHeight, kWidth,
                           buffers.Layout()) != 0)
        std::abort();
      paint();
    });
    rawUpdate.Time([&] {
      buffers.CopyIn(frame.data(), kWidth * 3, whole, kWidth, buffers.Layout());
      paint();
    });
  }
  std::printf("%d full-screen %ld x %ld updates into a viewer, JPEG quality %d 4:2:0, %.0f KB each (medians)\n", count,
              static_cast<long>(kWidth), static_cast<long>(kHeight), kQuality, jpegBytes / 1024.0 / count);
  std::printf("%-44s %8.2f ms  %7.1f /s\n", "JPEG decode, libjpeg-turbo directly", bare.Median() * 1e3, 1 / bare.Median());
  std::printf("%-44s %8.2f ms  %7.1f /s\n", "JPEG decode, the viewer's decoder", wrapper.Median() * 1e3,
              1 / wrapper.Median());
  std::printf("%-44s %8.2f ms  %7.1f /s\n", "JPEG update (decode, copy, paint)", jpegUpdate.Median() * 1e3,
              1 / jpegUpdate.Median());
  std::printf("%-44s %8.2f ms  %7.1f /s\n", "raw update (copy, paint)", rawUpdate.Median() * 1e3, 1 / rawUpdate.Median());
  std::printf("decoder time / bare decode time: %.3f\n", wrapper.Median() / bare.Median());
  std::printf("JPEG update rate / bare decode rate: %.3f\n", bare.Median() / jpegUpdate.Median());
  return 0;
}
