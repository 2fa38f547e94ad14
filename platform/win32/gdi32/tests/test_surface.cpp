#include "test_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "surface_png.h"

namespace platform::win32::gdi32::testing {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::map<HWND, PixelSurface>& Surfaces() {
  static std::map<HWND, PixelSurface> surfaces;
  return surfaces;
}

bool ProvideSurface(HWND window, DcOrigin, SurfaceView* view) {
  std::lock_guard<std::mutex> guard(Lock());
  auto found = Surfaces().find(window);
  if (found == Surfaces().end()) return false;
  *view = SurfaceView{found->second, POINT{0, 0}};
  return true;
}

HWND NextWindow() {
  static ULONG_PTR next = 0x7E570000;
  std::lock_guard<std::mutex> guard(Lock());
  return reinterpret_cast<HWND>(next += 0x10);
}

}  // namespace

TestSurface::TestSurface(LONG width, LONG height, WORD bitsPerPixel, bool bottomUp, DWORD fill) : window_(NextWindow()) {
  LONG rowBytes = (width * (bitsPerPixel / 8) + 3) & ~3;
  bytes_.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 0);
  surface_.width = width;
  surface_.height = height;
  surface_.bitsPerPixel = bitsPerPixel;
  surface_.stride = bottomUp ? -rowBytes : rowBytes;
  surface_.top = bottomUp ? bytes_.data() + static_cast<size_t>(rowBytes) * static_cast<size_t>(height - 1) : bytes_.data();
  Clear(fill);
  std::lock_guard<std::mutex> guard(Lock());
  Surfaces()[window_] = surface_;
  SetWindowSurfaceProvider(ProvideSurface);
}

TestSurface::~TestSurface() {
  std::lock_guard<std::mutex> guard(Lock());
  Surfaces().erase(window_);
}

HDC TestSurface::NewDC(const RECT& visible) const { return NewWindowDC(window_, DcOrigin::Client, RectRegion(visible)); }

void TestSurface::Clear(DWORD fill) {
  for (LONG y = 0; y < surface_.height; ++y) {
    for (LONG x = 0; x < surface_.width; ++x) surface_.Write(x, y, fill);
  }
}

RECT TestSurface::InkBox(DWORD background) const {
  RECT box{surface_.width, surface_.height, 0, 0};
  for (LONG y = 0; y < surface_.height; ++y) {
    for (LONG x = 0; x < surface_.width; ++x) {
      if (Read(x, y) == background) continue;
      box = RECT{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
  }
  return box.left < box.right ? box : RECT{0, 0, 0, 0};
}

std::string TestSurface::Difference(const TestSurface& other) const {
  for (LONG y = 0; y < std::min(surface_.height, other.surface_.height); ++y) {
    for (LONG x = 0; x < std::min(surface_.width, other.surface_.width); ++x) {
      if (Read(x, y) == other.Read(x, y)) continue;
      char text[64];
      std::snprintf(text, sizeof text, "(%d, %d) %06X %06X", static_cast<int>(x), static_cast<int>(y),
                    static_cast<unsigned>(Read(x, y)), static_cast<unsigned>(other.Read(x, y)));
      return text;
    }
  }
  return {};
}

bool TestSurface::WritePng(const std::string& name) const {
  return WriteSurfacePng(surface_, ::testing::TempDir() + name);
}

}  // namespace platform::win32::gdi32::testing
