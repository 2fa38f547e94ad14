// Full-screen 1920 x 1080 frame updates per second through the frame sender's region pipeline -
// raw: the 32-bit surface to 24-bit rows with the TDgt framing; JPEG: the wrapper encoding the
// 32-bit surface at the default quality and sampling with its pool memory, as the frame sender
// does for a region the pointer does not overlap - against libjpeg-turbo encoding the same 32-bit
// frames directly with its own memory manager, measured in the same run.
//
// Usage: frame_pipeline [frames, default 60]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/round_times.h"
#include "drivers/tdbus/jpeg_encoder.h"
#include "drivers/tdbus/jpeg_library.h"
#include "drivers/tdbus/pixel_conversion.h"
#include "drivers/tdbus/tdgt_messages.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr ULONG kWidth = 1920;
constexpr ULONG kHeight = 1080;
constexpr ULONG kPitch = kWidth * 4;
constexpr ULONG kStaging = 0xA00000;
constexpr ULONG kQuality = 75;
constexpr ULONG kSampling = 3;  // 4:2:0

// A desktop-like frame: gradients, a few sharp-edged windows and some fine texture that moves.
std::vector<UCHAR> Frame(int n) {
  std::vector<UCHAR> frame(static_cast<size_t>(kPitch) * kHeight);
  for (ULONG y = 0; y < kHeight; ++y)
    for (ULONG x = 0; x < kWidth; ++x) {
      UCHAR* p = &frame[y * kPitch + x * 4];
      const bool window = ((x + n * 8) / 240 + y / 180) % 3 == 0;
      const UCHAR texture = static_cast<UCHAR>(((x * 7 + y * 13 + n) & 0x1F));
      p[0] = window ? 230 : static_cast<UCHAR>(x / 8 + texture);
      p[1] = window ? 230 : static_cast<UCHAR>(y / 5 + texture);
      p[2] = window ? 235 : static_cast<UCHAR>(90 + texture);
      p[3] = 0;
    }
  return frame;
}

struct Timing {
  tdlink::bench::RoundTimes times;
  size_t bytes = 0;
};

template <typename Encode>
void TimeOne(Timing& timing, const std::vector<UCHAR>& frame, Encode encode) {
  timing.times.Time([&] { timing.bytes += encode(frame); });
}

void Print(const char* what, Timing& timing) {
  std::printf("%-34s %8.1f updates/s  %8.0f KB/update\n", what, 1 / timing.times.Median(),
              timing.bytes / 1024.0 / timing.times.Rounds());
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 60;
  std::vector<std::vector<UCHAR>> frames;
  for (int n = 0; n < 4; ++n) frames.push_back(Frame(n));
  std::vector<UCHAR> staging0(kStaging), staging1(kStaging);

  // The raw path: 24-bit rows, the header block, zero padding.
  auto raw = [&](const std::vector<UCHAR>& frame) {
    Convert32To24(frame.data(), kPitch, kWidth, kHeight, staging0.data());
    UCHAR header[kTdgtUnit];
    const ULONG length = kWidth * kHeight * 3;
    BuildFrameUpdateHeader(header, 1, TDGT_REGION{0, 0, kWidth, kHeight, length, TDGT_PIXEL_RGB24, kWidth, 32});
    ZeroTdgtPadding(staging0.data(), length);
    return static_cast<size_t>(TdgtPaddedLength(length));
  };

  // Our JPEG path: the wrapper on the surface, with its pool memory.
  auto ours = [&](const std::vector<UCHAR>& frame) {
    JPEG_ENCODE_PARAMETERS parameters{kWidth, kHeight, 4, frame.data(), kPitch, kQuality, kSampling,
                                      staging1.data(), kStaging, 0};
    if (JpegEncodeRegion(&parameters) != JPEG_OK) std::abort();
    return static_cast<size_t>(parameters.Size);
  };

  // The bare encoder on the same 32-bit frames.
  auto bare = [&](const std::vector<UCHAR>& frame) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = staging1.data();
    unsigned long size = kStaging;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<UCHAR*>(&frame[cinfo.next_scanline * kPitch]);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (out != staging1.data()) std::free(out);
    return static_cast<size_t>(size);
  };

  Timing rawTiming, oursTiming, bareTiming;
  for (int i = 0; i < count; ++i) {
    const std::vector<UCHAR>& frame = frames[i % frames.size()];
    TimeOne(rawTiming, frame, raw);
    TimeOne(oursTiming, frame, ours);
    TimeOne(bareTiming, frame, bare);
  }
  std::printf("%d full-screen %u x %u updates, quality %lu, 4:2:0 (medians)\n", count, kWidth, kHeight,
              static_cast<unsigned long>(kQuality));
  Print("raw (24-bit, framed)", rawTiming);
  Print("JPEG through the frame pipeline", oursTiming);
  Print("JPEG by libjpeg-turbo directly", bareTiming);
  std::printf("pipeline / bare encoder: %.3f (updates per second)\n", bareTiming.times.Median() / oursTiming.times.Median());
  return 0;
}
