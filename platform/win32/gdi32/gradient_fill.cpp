#include "gradient_fill.h"

#include <algorithm>
#include <cmath>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "raster_target.h"

namespace platform::win32::gdi32 {
namespace {

struct Shade {
  double channel[4];  // blue, green, red, alpha (0 to 255)
};

Shade ShadeOf(const TRIVERTEX& v) {
  return Shade{{v.Blue / 256.0, v.Green / 256.0, v.Red / 256.0, v.Alpha / 256.0}};
}

DWORD WordOfShade(const Shade& shade) {
  DWORD word = 0;
  for (int c = 0; c < 4; ++c) {
    auto value = static_cast<DWORD>(std::clamp(std::lround(shade.channel[c]), 0L, 255L));
    word |= value << (c * 8);
  }
  return word;
}

Shade Mix(const Shade& a, const Shade& b, double t) {
  Shade mixed{};
  for (int c = 0; c < 4; ++c) mixed.channel[c] = a.channel[c] + (b.channel[c] - a.channel[c]) * t;
  return mixed;
}

void FillGradientRect(const RasterTarget& target, const DeviceContext& dc, const TRIVERTEX& a, const TRIVERTEX& b, bool vertical) {
  POINT p = LogicalToDevice(dc, POINT{a.x, a.y});
  POINT q = LogicalToDevice(dc, POINT{b.x, b.y});
  RECT rect{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
  const TRIVERTEX& first = (vertical ? p.y <= q.y : p.x <= q.x) ? a : b;
  const TRIVERTEX& last = &first == &a ? b : a;
  LONG span = vertical ? rect.bottom - rect.top : rect.right - rect.left;
  target.ForEachPiece(rect, [&](const RECT& piece) {
    for (LONG y = piece.top; y < piece.bottom; ++y) {
      for (LONG x = piece.left; x < piece.right; ++x) {
        LONG step = vertical ? y - rect.top : x - rect.left;
        double t = span <= 1 ? 0.0 : static_cast<double>(step) / (span - 1);
        target.Write(x, y, WordOfShade(Mix(ShadeOf(first), ShadeOf(last), t)));
      }
    }
  });
}

void FillGradientTriangle(const RasterTarget& target, const DeviceContext& dc, const TRIVERTEX* v[3]) {
  POINT p[3];
  for (int i = 0; i < 3; ++i) p[i] = LogicalToDevice(dc, POINT{v[i]->x, v[i]->y});
  double area = static_cast<double>(p[1].x - p[0].x) * (p[2].y - p[0].y) - static_cast<double>(p[2].x - p[0].x) * (p[1].y - p[0].y);
  if (area == 0) return;
  RECT box{std::min({p[0].x, p[1].x, p[2].x}), std::min({p[0].y, p[1].y, p[2].y}), std::max({p[0].x, p[1].x, p[2].x}),
           std::max({p[0].y, p[1].y, p[2].y})};
  target.ForEachPiece(box, [&](const RECT& piece) {
    for (LONG y = piece.top; y < piece.bottom; ++y) {
      for (LONG x = piece.left; x < piece.right; ++x) {
        double cx = x + 0.5, cy = y + 0.5;
        double w[3];
        for (int i = 0; i < 3; ++i) {
          const POINT& b = p[(i + 1) % 3];
          const POINT& c = p[(i + 2) % 3];
          w[i] = ((c.x - b.x) * (cy - b.y) - (c.y - b.y) * (cx - b.x)) / area;
        }
        if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
        Shade shade{};
        for (int i = 0; i < 3; ++i) {
          Shade s = ShadeOf(*v[i]);
          for (int c = 0; c < 4; ++c) shade.channel[c] += s.channel[c] * w[i];
        }
        target.Write(x, y, WordOfShade(shade));
      }
    }
  });
}

}  // namespace
}  // namespace platform::win32::gdi32

namespace gdi32 = platform::win32::gdi32;

extern "C" BOOL WINAPI GradientFill(HDC dc, PTRIVERTEX vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode) {
  if (vertices == nullptr || mesh == nullptr || mode > GRADIENT_FILL_TRIANGLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<gdi32::DeviceContext> object = gdi32::FindDC(dc);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ULONG perElement = mode == GRADIENT_FILL_TRIANGLE ? 3 : 2;
  const auto* indices = static_cast<const ULONG*>(mesh);
  for (ULONG i = 0; i < meshCount * perElement; ++i) {
    if (indices[i] >= vertexCount) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  std::lock_guard<std::mutex> guard(gdi32::Table().ContentLock());
  gdi32::RasterTarget target;
  if (!gdi32::OpenTarget(*object, &target)) return TRUE;
  for (ULONG m = 0; m < meshCount; ++m) {
    const ULONG* element = indices + m * perElement;
    if (mode == GRADIENT_FILL_TRIANGLE) {
      const TRIVERTEX* corners[3] = {&vertices[element[0]], &vertices[element[1]], &vertices[element[2]]};
      gdi32::FillGradientTriangle(target, *object, corners);
    } else {
      gdi32::FillGradientRect(target, *object, vertices[element[0]], vertices[element[1]], mode == GRADIENT_FILL_RECT_V);
    }
  }
  return TRUE;
}
