// Full-HD (1920 x 1080, 32 bpp) BitBlt SRCCOPY and AlphaBlend (constant alpha, and premultiplied
// per-pixel alpha) between memory DCs on DIB sections, against a plain memcpy of the same bytes,
// measured in the same run. Each path takes turns frame by frame (the machine is shared) and the
// median stands for it.
//
// Usage: raster_blits [frames, default 60]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/dib_surface.h"
#include "bench/round_times.h"
#include "platform/win32/gdi32/alpha_blend.h"
#include "platform/win32/gdi32/bitmap_objects.h"
#include "platform/win32/gdi32/blits.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

// A surface with a pattern in every pixel, so that no copy can be skipped.
struct Surface : tdlink::bench::DibSurface {
  Surface() : DibSurface(kWidth, kHeight) {
    auto* pixels = static_cast<DWORD*>(bits);
    for (size_t i = 0; i < kBytes / 4; ++i) pixels[i] = static_cast<DWORD>(i * 2654435761u) | 0x80000000u;
  }
};

struct Timing {
  const char* what;
  tdlink::bench::RoundTimes times;
};

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  Surface source, dest;
  std::vector<Timing> timings = {{"memcpy", {}}, {"BitBlt SRCCOPY", {}}, {"AlphaBlend constant", {}},
                                 {"AlphaBlend per-pixel", {}}};
  for (int n = 0; n < count; ++n) {
    timings[0].times.Time([&] { std::memcpy(dest.bits, source.bits, kBytes); });
    timings[1].times.Time([&] {
      if (!BitBlt(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, SRCCOPY)) std::abort();
    });
    timings[2].times.Time([&] {
      if (!AlphaBlend(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, kWidth, kHeight, BLENDFUNCTION{AC_SRC_OVER, 0, 128, 0})) {
        std::abort();
      }
    });
    timings[3].times.Time([&] {
      if (!AlphaBlend(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, kWidth, kHeight,
                      BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA})) {
        std::abort();
      }
    });
  }
  const double baseline = timings[0].times.Median();
  std::printf("%d frames of %ldx%ld, 32 bpp (%.1f MB each); medians\n", count, static_cast<long>(kWidth),
              static_cast<long>(kHeight), kBytes / 1e6);
  for (Timing& timing : timings) {
    double median = timing.times.Median();
    std::printf("%-22s %8.2f ms  %8.1f frames/s  %6.2fx memcpy's time\n", timing.what, median * 1e3, 1 / median,
                median / baseline);
  }
  return 0;
}
