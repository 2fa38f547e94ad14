// A top-down 32-bpp DIB section selected into a memory DC: what the GDI benchmarks draw into and
// copy from. A failure to make it ends the benchmark.
#pragma once

#include <cstdlib>

#include <windows.h>

namespace tdlink::bench {

struct DibSurface {
  DibSurface(LONG width, LONG height) {
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    if (bitmap == nullptr || dc == nullptr) std::abort();
    SelectObject(dc, bitmap);
  }
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  void* bits = nullptr;
};

}  // namespace tdlink::bench
