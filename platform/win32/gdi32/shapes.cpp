#include "shapes.h"

#include <algorithm>
#include <cmath>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "blits.h"
#include "gdi_objects.h"

namespace platform::win32::gdi32 {
namespace {

// The DC's pen as the shape draws with it: its word and width; hollow for a null pen.
struct Pen {
  bool hollow = true;
  DWORD word = 0;
  LONG width = 1;
};

Pen PenOf(const DeviceContext& dc) {
  Pen pen;
  std::shared_ptr<PenObject> object = FindPen(dc.state.pen);
  if (object == nullptr || object->hollow) return pen;
  pen.hollow = false;
  pen.word = WordOfColor(object->color);
  pen.width = std::max<LONG>(object->width, 1);
  return pen;
}

// Everything a shape call draws with, opened under the content lock.
struct ShapeCanvas {
  RasterTarget target;
  Pen pen;
  BrushPattern brush;
  bool hasBrush = false;
  BYTE table = 0;  // the ROP2 mode as a ROP3 table

  void Plot(LONG x, LONG y) const {
    if (target.MayDraw(x, y)) target.Write(x, y, ApplyRop3(table, PenWord(), 0, target.Read(x, y)) & 0x00FFFFFF);
  }
  DWORD PenWord() const { return target.monochrome ? RasterTarget::MonochromeWord(pen.word) : pen.word; }
  void PenSpan(LONG y, LONG x0, LONG x1) const {
    if (x0 >= x1) return;
    target.ForEachPiece(RECT{x0, y, x1, y + 1}, [&](const RECT& piece) {
      for (LONG x = piece.left; x < piece.right; ++x) target.Write(x, y, ApplyRop3(table, PenWord(), 0, target.Read(x, y)) & 0x00FFFFFF);
    });
  }
  void BrushSpan(LONG y, LONG x0, LONG x1) const {
    if (hasBrush && x0 < x1) FillWithPattern(target, RECT{x0, y, x1, y + 1}, brush, table);
  }
};

// Runs `draw(canvas)` on the DC's target; FALSE when `dc` is no DC.
template <class Draw>
BOOL WithCanvas(HDC dc, Draw draw) {
  std::shared_ptr<DeviceContext> object = FindDC(dc);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(Table().ContentLock());
  ShapeCanvas canvas;
  bool opened = OpenTarget(*object, &canvas.target);
  canvas.pen = PenOf(*object);
  canvas.hasBrush = BrushPattern::Of(object->state.brush, *object, &canvas.brush) && !canvas.brush.Hollow();
  canvas.table = Rop3OfRop2(object->state.rop2);
  draw(*object, canvas, opened);
  return TRUE;
}

// The pixels of a line from `a` to `b` (device coordinates) without `b`, each as a square of the
// pen's width centred on it.
void DrawLine(const ShapeCanvas& canvas, POINT a, POINT b) {
  LONG dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  LONG sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  LONG error = dx + dy;
  LONG half = (canvas.pen.width - 1) / 2;
  std::vector<RECT> squares;
  for (POINT p = a; p.x != b.x || p.y != b.y;) {
    if (canvas.pen.width == 1) canvas.Plot(p.x, p.y);
    else squares.push_back(RECT{p.x - half, p.y - half, p.x - half + canvas.pen.width, p.y - half + canvas.pen.width});
    LONG twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      p.x += sx;
    }
    if (twice <= dx) {
      error += dx;
      p.y += sy;
    }
  }
  if (squares.empty()) return;
  // Squares overlap: their union is drawn once, so that XOR and NOT modes mix each pixel once.
  RectRegion covered = RectRegion::FromRects(squares);
  for (const RECT& r : covered.Rects()) {
    for (LONG y = r.top; y < r.bottom; ++y) canvas.PenSpan(y, r.left, r.right);
  }
}

// A rectangle whose corners are quarter ellipses of radii rx, ry (0: square corners; half the
// box: an ellipse), in continuous coordinates (a pixel's centre is x + 0.5); the pixels of a row
// whose centres lie inside.
struct RoundBox {
  double left, top, right, bottom, rx, ry;

  bool Span(LONG y, LONG* x0, LONG* x1) const {
    double centre = y + 0.5;
    if (right <= left || bottom <= top || centre < top || centre > bottom) return false;
    double inset = 0;
    if (ry > 0) {
      double into = centre < top + ry ? top + ry - centre : centre > bottom - ry ? centre - (bottom - ry) : 0;
      double fraction = std::min(into / ry, 1.0);
      inset = rx - rx * std::sqrt(1 - fraction * fraction);
    }
    constexpr double kSlack = 1e-9;
    *x0 = static_cast<LONG>(std::ceil(left + inset - 0.5 - kSlack));
    *x1 = static_cast<LONG>(std::floor(right - inset - 0.5 + kSlack)) + 1;
    return *x0 < *x1;
  }
  RoundBox Shrunk(LONG by) const {
    return RoundBox{left + by, top + by, right - by, bottom - by, std::max(rx - by, 0.0), std::max(ry - by, 0.0)};
  }
};

// The outline and interior of a round box: the rows' spans less the spans of the box shrunk by the
// pen's width are the pen's, the rest the brush's.
void DrawRoundBox(const ShapeCanvas& canvas, const RECT& box, double rx, double ry) {
  bool pen = !canvas.pen.hollow;
  // A null pen leaves a filled box one pixel smaller in each direction.
  RoundBox outer{static_cast<double>(box.left), static_cast<double>(box.top), static_cast<double>(box.right - (pen ? 0 : 1)),
                 static_cast<double>(box.bottom - (pen ? 0 : 1)), rx, ry};
  RoundBox inner = pen ? outer.Shrunk(canvas.pen.width) : outer;
  for (LONG y = box.top; y < box.bottom; ++y) {
    LONG o0 = 0, o1 = 0, i0 = 0, i1 = 0;
    if (!outer.Span(y, &o0, &o1)) continue;
    if (!inner.Span(y, &i0, &i1)) {
      if (pen) canvas.PenSpan(y, o0, o1);
      continue;
    }
    canvas.BrushSpan(y, i0, i1);
    if (pen) {
      canvas.PenSpan(y, o0, i0);
      canvas.PenSpan(y, i1, o1);
    }
  }
}

// Pixels whose centres are inside the polygon (device coordinates), by the fill mode.
void FillPolygon(const ShapeCanvas& canvas, const std::vector<POINT>& points, INT fillMode) {
  if (!canvas.hasBrush || points.size() < 3) return;
  LONG top = points[0].y, bottom = points[0].y;
  for (const POINT& p : points) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  struct Crossing {
    double x;
    int direction;
  };
  std::vector<Crossing> crossings;
  for (LONG y = top; y < bottom; ++y) {
    double centre = y + 0.5;
    crossings.clear();
    for (size_t i = 0; i < points.size(); ++i) {
      POINT a = points[i], b = points[(i + 1) % points.size()];
      if ((a.y <= centre) == (b.y <= centre)) continue;
      double x = a.x + (centre - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
      crossings.push_back(Crossing{x, b.y > a.y ? 1 : -1});
    }
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += crossings[i].direction;
      bool inside = fillMode == WINDING ? winding != 0 : i % 2 == 0;
      if (!inside) continue;
      // Pixel x is inside when its centre x + 0.5 lies in [from, to).
      LONG x0 = static_cast<LONG>(std::ceil(crossings[i].x - 0.5));
      LONG x1 = static_cast<LONG>(std::ceil(crossings[i + 1].x - 0.5));
      canvas.BrushSpan(y, x0, x1);
    }
  }
}

std::vector<POINT> DevicePoints(const DeviceContext& dc, const POINT* points, INT count) {
  std::vector<POINT> device;
  device.reserve(static_cast<size_t>(count));
  for (INT i = 0; i < count; ++i) device.push_back(LogicalToDevice(dc, points[i]));
  return device;
}

BOOL BadPoints(const POINT* points, INT count, INT least) {
  if (points != nullptr && count >= least) return FALSE;
  SetLastError(ERROR_INVALID_PARAMETER);
  return TRUE;
}

BOOL RoundShape(HDC dc, INT left, INT top, INT right, INT bottom, double rx, double ry, bool ellipse) {
  return WithCanvas(dc, [&](const DeviceContext& object, const ShapeCanvas& canvas, bool opened) {
    if (!opened) return;
    RECT box = LogicalRectToDevice(object, RECT{left, top, right, bottom});
    double width = box.right - box.left, height = box.bottom - box.top;
    double cornerX = ellipse ? width / 2 : std::min(rx, width / 2);
    double cornerY = ellipse ? height / 2 : std::min(ry, height / 2);
    DrawRoundBox(canvas, box, cornerX, cornerY);
  });
}

// Fills `rect` (logical) of the DC with `brush` by the ROP3 table, `brush` null for none.
bool PaintRect(HDC dc, const RECT& rect, HBRUSH brush, BYTE table) {
  std::shared_ptr<DeviceContext> object = FindDC(dc);
  if (object == nullptr) return false;
  std::lock_guard<std::mutex> guard(Table().ContentLock());
  BrushPattern pattern;
  if (brush != nullptr && !BrushPattern::Of(brush, *object, &pattern)) return false;
  RasterTarget target;
  if (!OpenTarget(*object, &target) || pattern.Hollow()) return true;
  RECT device = LogicalRectToDevice(*object, rect);
  if (brush != nullptr) FillWithPattern(target, device, pattern, table);
  else DrawBlit(target, nullptr, BlitGeometry{device, device}, table, nullptr);
  return true;
}

}  // namespace

bool FillRectWithBrush(HDC dc, const RECT& rect, HBRUSH brush) {
  return brush != nullptr && PaintRect(dc, rect, brush, Rop3Table(PATCOPY));
}

bool FrameRectWithBrush(HDC dc, const RECT& rect, HBRUSH brush) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return FindDC(dc) != nullptr;
  RECT sides[] = {{rect.left, rect.top, rect.right, rect.top + 1},
                  {rect.left, rect.bottom - 1, rect.right, rect.bottom},
                  {rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1},
                  {rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1}};
  for (const RECT& side : sides) {
    if (!FillRectWithBrush(dc, side, brush)) return false;
  }
  return true;
}

bool InvertRectOnDC(HDC dc, const RECT& rect) { return PaintRect(dc, rect, nullptr, Rop3Table(DSTINVERT)); }

}  // namespace platform::win32::gdi32

namespace gdi32 = platform::win32::gdi32;
using gdi32::DeviceContext;
using gdi32::ShapeCanvas;

extern "C" {

BOOL WINAPI MoveToEx(HDC dc, INT x, INT y, LPPOINT previous) {
  return gdi32::WithCanvas(dc, [&](DeviceContext& object, const ShapeCanvas&, bool) {
    if (previous != nullptr) *previous = object.state.position;
    object.state.position = POINT{x, y};
  });
}

BOOL WINAPI GetCurrentPositionEx(HDC dc, LPPOINT position) {
  if (position == nullptr) return FALSE;
  return gdi32::WithCanvas(dc, [&](DeviceContext& object, const ShapeCanvas&, bool) { *position = object.state.position; });
}

BOOL WINAPI LineTo(HDC dc, INT x, INT y) {
  return gdi32::WithCanvas(dc, [&](DeviceContext& object, const ShapeCanvas& canvas, bool opened) {
    if (opened && !canvas.pen.hollow) {
      gdi32::DrawLine(canvas, gdi32::LogicalToDevice(object, object.state.position), gdi32::LogicalToDevice(object, POINT{x, y}));
    }
    object.state.position = POINT{x, y};
  });
}

BOOL WINAPI Polyline(HDC dc, const POINT* points, INT count) {
  if (gdi32::BadPoints(points, count, 2)) return FALSE;
  return gdi32::WithCanvas(dc, [&](DeviceContext& object, const ShapeCanvas& canvas, bool opened) {
    if (!opened || canvas.pen.hollow) return;
    std::vector<POINT> device = gdi32::DevicePoints(object, points, count);
    for (size_t i = 0; i + 1 < device.size(); ++i) gdi32::DrawLine(canvas, device[i], device[i + 1]);
  });
}

BOOL WINAPI Polygon(HDC dc, const POINT* points, INT count) {
  if (gdi32::BadPoints(points, count, 2)) return FALSE;
  return gdi32::WithCanvas(dc, [&](DeviceContext& object, const ShapeCanvas& canvas, bool opened) {
    if (!opened) return;
    std::vector<POINT> device = gdi32::DevicePoints(object, points, count);
    gdi32::FillPolygon(canvas, device, object.state.polyFillMode);
    if (canvas.pen.hollow) return;
    for (size_t i = 0; i < device.size(); ++i) gdi32::DrawLine(canvas, device[i], device[(i + 1) % device.size()]);
  });
}

BOOL WINAPI Rectangle(HDC dc, INT left, INT top, INT right, INT bottom) {
  return gdi32::RoundShape(dc, left, top, right, bottom, 0, 0, false);
}

BOOL WINAPI RoundRect(HDC dc, INT left, INT top, INT right, INT bottom, INT width, INT height) {
  return gdi32::RoundShape(dc, left, top, right, bottom, std::abs(width) / 2.0, std::abs(height) / 2.0, false);
}

BOOL WINAPI Ellipse(HDC dc, INT left, INT top, INT right, INT bottom) {
  return gdi32::RoundShape(dc, left, top, right, bottom, 0, 0, true);
}

COLORREF WINAPI SetPixel(HDC dc, INT x, INT y, COLORREF color) {
  COLORREF written = CLR_INVALID;
  gdi32::WithCanvas(dc, [&](const DeviceContext& object, const ShapeCanvas& canvas, bool opened) {
    POINT at = gdi32::LogicalToDevice(object, POINT{x, y});
    if (!opened || !canvas.target.MayDraw(at.x, at.y)) return;
    canvas.target.Write(at.x, at.y, gdi32::WordOfColor(color & 0x00FFFFFF));
    written = gdi32::ColorOfPixel(canvas.target.Read(at.x, at.y));
  });
  return written;
}

COLORREF WINAPI GetPixel(HDC dc, INT x, INT y) {
  COLORREF read = CLR_INVALID;
  gdi32::WithCanvas(dc, [&](const DeviceContext& object, const ShapeCanvas& canvas, bool opened) {
    POINT at = gdi32::LogicalToDevice(object, POINT{x, y});
    if (opened && canvas.target.MayDraw(at.x, at.y)) read = gdi32::ColorOfPixel(canvas.target.Read(at.x, at.y));
  });
  return read;
}
}
