// Composing a 1920 x 1080 desktop of 10 windows (seven opaque, one keyed and translucent, one
// translucent, one with per-pixel alpha, overlapping) against a plain memcpy of the same bytes:
// the screen's background and every window's pixels as the compositor writes them, measured in
// the same run. The machine is shared, so the two take turns frame by frame and the median of
// each stands for it.
//
// Usage: compose_desktop [frames, default 60]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/round_times.h"
#include "platform/win32/user32/compositor.h"

using Clock = std::chrono::steady_clock;
using platform::win32::user32::ComposeScene;
using platform::win32::user32::ScreenLayer;
using platform::win32::user32::ScreenScene;
using platform::win32::user32::SharedSurface;

namespace {

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;

ScreenLayer Window(LONG x, LONG y, LONG width, LONG height, DWORD seed) {
  ScreenLayer layer;
  layer.surface = SharedSurface::Create(width, height);
  if (layer.surface == nullptr) {
    std::fprintf(stderr, "no memory for a %ldx%ld window\n", static_cast<long>(width), static_cast<long>(height));
    std::exit(1);
  }
  const auto& pixels = layer.surface->Pixels();
  for (LONG row = 0; row < height; ++row)
    for (LONG column = 0; column < width; ++column)
      pixels.Write(column, row, 0x80000000u | ((seed * 2654435761u + static_cast<DWORD>(row * 7 + column)) & 0xFFFFFFu));
  layer.at = POINT{x, y};
  return layer;
}

ScreenScene Desktop() {
  ScreenScene scene;
  scene.screen = SIZE{kWidth, kHeight};
  scene.background = 0x00A56E3A;
  const LONG places[7][4] = {{0, 0, 1920, 1040},   {100, 80, 900, 700},  {400, 200, 1000, 650}, {1000, 100, 800, 900},
                             {50, 600, 700, 450},  {1200, 500, 700, 500}, {600, 300, 500, 400}};
  DWORD seed = 1;
  for (const auto& p : places) scene.bottomFirst.push_back(Window(p[0], p[1], p[2], p[3], seed++));
  ScreenLayer keyed = Window(300, 150, 640, 480, seed++);
  keyed.layered = true;
  keyed.blend = USER_LAYERED{UserLayeredAttributes, LWA_ALPHA | LWA_COLORKEY, 0x00FF00FF, 200, 0};
  ScreenLayer translucent = Window(900, 400, 600, 400, seed++);
  translucent.layered = true;
  translucent.blend = USER_LAYERED{UserLayeredAttributes, LWA_ALPHA, 0, 128, 0};
  ScreenLayer picture = Window(1300, 700, 400, 300, seed++);
  picture.layered = true;
  picture.blend = USER_LAYERED{UserLayeredUpdated, ULW_ALPHA, 0, 255, 1};
  scene.bottomFirst.push_back(std::move(keyed));
  scene.bottomFirst.push_back(std::move(translucent));
  scene.bottomFirst.push_back(std::move(picture));
  scene.pointerShown = true;
  scene.pointer = POINT{960, 540};
  return scene;
}

// The bytes the compositor writes: the background, then each window's part on the screen.
size_t ComposedBytes(const ScreenScene& scene) {
  size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
  for (const ScreenLayer& layer : scene.bottomFirst) {
    const auto& p = layer.surface->Pixels();
    const LONG w = std::min(layer.at.x + p.width, kWidth) - std::max<LONG>(layer.at.x, 0);
    const LONG h = std::min(layer.at.y + p.height, kHeight) - std::max<LONG>(layer.at.y, 0);
    if (w > 0 && h > 0) bytes += static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  ScreenScene scene = Desktop();
  auto screen = SharedSurface::Create(kWidth, kHeight);
  const size_t bytes = ComposedBytes(scene);
  std::vector<unsigned char> from(bytes), to(bytes);
  std::memset(from.data(), 0x5A, from.size());
  tdlink::bench::RoundTimes compose, copy;
  for (int i = 0; i < frames; ++i) {
    auto start = Clock::now();
    ComposeScene(scene, screen->Pixels());
    compose.Add(std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    copy.Add(std::chrono::duration<double>(Clock::now() - start).count());
    from[static_cast<size_t>(i) % bytes] ^= to[bytes - 1];  // keeps the copy from being dropped
  }
  const double composeSeconds = compose.Median(), copySeconds = copy.Median();
  std::printf("compose 1920x1080, 10 windows: %.2f ms a frame (%.0f frames/s)\n", composeSeconds * 1e3,
              1.0 / composeSeconds);
  std::printf("memcpy of the same %.1f MB: %.2f ms (%.2f GB/s)\n", bytes / 1e6, copySeconds * 1e3,
              bytes / copySeconds / 1e9);
  std::printf("compose / memcpy: %.2f\n", composeSeconds / copySeconds);
  return 0;
}
