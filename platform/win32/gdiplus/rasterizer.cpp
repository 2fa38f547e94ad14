#include "rasterizer.h"

#include <algorithm>
#include <cmath>

namespace platform::win32::gdiplus {
namespace {

constexpr int kSamplesPerSide = 8;
constexpr int kSamples = kSamplesPerSide * kSamplesPerSide;
// Half a pixel's diagonal: a pixel whose centre is farther than this inside (outside) a shape's
// edges is wholly inside (outside) it.
constexpr double kHalfDiagonal = 0.7072;

struct Box {
  double left, top, right, bottom;
};

// A shape as the rasteriser samples it: whether a point is in it, and a signed distance (negative
// inside) no larger in size than the true one outside and equal to it inside.
class Shape {
 public:
  virtual ~Shape() = default;
  virtual bool Contains(double x, double y) const = 0;
  virtual double Distance(double x, double y) const = 0;
  virtual Box Bounds() const = 0;
};

// Half-open [left, right) x [top, bottom).
class RectangleShape final : public Shape {
 public:
  explicit RectangleShape(Box box) : box_(box) {}
  bool Contains(double x, double y) const override {
    return x >= box_.left && x < box_.right && y >= box_.top && y < box_.bottom;
  }
  double Distance(double x, double y) const override {
    return std::max({box_.left - x, x - box_.right, box_.top - y, y - box_.bottom});
  }
  Box Bounds() const override { return box_; }

 private:
  Box box_;
};

// The outer rectangle less the inner one.
class FrameShape final : public Shape {
 public:
  FrameShape(Box outer, Box inner) : outer_(outer), inner_(inner) {}
  bool Contains(double x, double y) const override { return outer_.Contains(x, y) && !inner_.Contains(x, y); }
  double Distance(double x, double y) const override {
    return std::max(outer_.Distance(x, y), -inner_.Distance(x, y));
  }
  Box Bounds() const override { return outer_.Bounds(); }

 private:
  RectangleShape outer_;
  RectangleShape inner_;
};

// The band of half-width `half` along the segment from a to b, cut square at both ends.
class BandShape final : public Shape {
 public:
  BandShape(double ax, double ay, double bx, double by, double half) : ax_(ax), ay_(ay), half_(half) {
    length_ = std::hypot(bx - ax, by - ay);
    ux_ = length_ > 0 ? (bx - ax) / length_ : 1.0;
    uy_ = length_ > 0 ? (by - ay) / length_ : 0.0;
    double ex = std::abs(uy_) * half;
    double ey = std::abs(ux_) * half;
    bounds_ = Box{std::min(ax, bx) - ex, std::min(ay, by) - ey, std::max(ax, bx) + ex, std::max(ay, by) + ey};
  }
  bool Contains(double x, double y) const override { return Distance(x, y) <= 0.0; }
  double Distance(double x, double y) const override {
    double along = (x - ax_) * ux_ + (y - ay_) * uy_;
    double across = std::abs((x - ax_) * -uy_ + (y - ay_) * ux_);
    return std::max({-along, along - length_, across - half_});
  }
  Box Bounds() const override { return bounds_; }

 private:
  double ax_, ay_, half_;
  double length_ = 0, ux_ = 1, uy_ = 0;
  Box bounds_{};
};

// The part of pixel (x, y) inside the shape, in samples.
int CoveredSamples(const Shape& shape, LONG x, LONG y) {
  double distance = shape.Distance(x, y);
  if (distance >= kHalfDiagonal) return 0;
  if (distance <= -kHalfDiagonal) return kSamples;
  int covered = 0;
  for (int j = 0; j < kSamplesPerSide; ++j) {
    double sy = y - 0.5 + (j + 0.5) / kSamplesPerSide;
    for (int i = 0; i < kSamplesPerSide; ++i) {
      if (shape.Contains(x - 0.5 + (i + 0.5) / kSamplesPerSide, sy)) ++covered;
    }
  }
  return covered;
}

Gdiplus::ARGB Scaled(Gdiplus::ARGB premultiplied, int covered) {
  if (covered == kSamples) return premultiplied;
  Gdiplus::ARGB out = 0;
  for (int shift : {24, 16, 8, 0}) {
    UINT channel = (premultiplied >> shift) & 0xFFu;
    out |= static_cast<Gdiplus::ARGB>((channel * static_cast<UINT>(covered) + kSamples / 2) / kSamples) << shift;
  }
  return out;
}

// Blends the colour over each pixel of the canvas the shape covers.
void Paint(const Canvas& canvas, const Shape& shape, Gdiplus::ARGB color, bool antialias) {
  Box box = shape.Bounds();
  RECT area = canvas.Bounds();
  // Pixels whose square meets the box (and so might be covered), within the canvas.
  double left = std::max<double>(std::floor(box.left - 0.5), area.left);
  double top = std::max<double>(std::floor(box.top - 0.5), area.top);
  double right = std::min<double>(std::ceil(box.right + 0.5), area.right);
  double bottom = std::min<double>(std::ceil(box.bottom + 0.5), area.bottom);
  if (!(left < right && top < bottom)) return;
  Gdiplus::ARGB premultiplied = Premultiply(color);
  for (LONG y = static_cast<LONG>(top); y < static_cast<LONG>(bottom); ++y) {
    for (LONG x = static_cast<LONG>(left); x < static_cast<LONG>(right); ++x) {
      int covered = antialias ? CoveredSamples(shape, x, y) : (shape.Contains(x, y) ? kSamples : 0);
      if (covered != 0) canvas.Blend(x, y, Scaled(premultiplied, covered));
    }
  }
}

// Cuts the segment to the box (Liang-Barsky); false when nothing of it is inside.
bool ClipSegment(Box box, double* x1, double* y1, double* x2, double* y2) {
  double dx = *x2 - *x1, dy = *y2 - *y1;
  double enter = 0.0, leave = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {*x1 - box.left, box.right - *x1, *y1 - box.top, box.bottom - *y1};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0.0) {
      if (q[k] < 0.0) return false;
      continue;
    }
    double t = q[k] / p[k];
    if (p[k] < 0.0) enter = std::max(enter, t);
    else leave = std::min(leave, t);
  }
  if (!(enter <= leave)) return false;
  double sx = *x1, sy = *y1;
  *x1 = sx + enter * dx;
  *y1 = sy + enter * dy;
  *x2 = sx + leave * dx;
  *y2 = sy + leave * dy;
  return true;
}

// A one-pixel line from the pixel of one end to the pixel of the other, both included. A line
// reaching far outside the canvas is first cut to a margin around it, so that its steps stay few.
void PaintThinLine(const Canvas& canvas, double x1, double y1, double x2, double y2, Gdiplus::ARGB color) {
  RECT area = canvas.Bounds();
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  Box reach{area.left - 2.0, area.top - 2.0, area.right + 2.0, area.bottom + 2.0};
  auto inside = [&](double px, double py) {
    return px >= reach.left && px <= reach.right && py >= reach.top && py <= reach.bottom;
  };
  if ((!inside(x1, y1) || !inside(x2, y2)) && !ClipSegment(reach, &x1, &y1, &x2, &y2)) return;
  LONG x = std::lround(x1), y = std::lround(y1);
  LONG endX = std::lround(x2), endY = std::lround(y2);
  LONG dx = std::abs(endX - x), dy = -std::abs(endY - y);
  LONG stepX = x < endX ? 1 : -1, stepY = y < endY ? 1 : -1;
  LONG error = dx + dy;
  Gdiplus::ARGB premultiplied = Premultiply(color);
  for (;;) {
    if (x >= area.left && x < area.right && y >= area.top && y < area.bottom) canvas.Blend(x, y, premultiplied);
    if (x == endX && y == endY) return;
    LONG twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += stepX;
    }
    if (twice <= dx) {
      error += dx;
      y += stepY;
    }
  }
}

}  // namespace

void FillRectangle(const Canvas& canvas, double x, double y, double width, double height, Gdiplus::ARGB color,
                   bool antialias) {
  if (!(width > 0 && height > 0)) return;
  Paint(canvas, RectangleShape(Box{x, y, x + width, y + height}), color, antialias);
}

void StrokeRectangle(const Canvas& canvas, double x, double y, double width, double height, const Stroke& stroke) {
  if (!(width >= 0 && height >= 0)) return;
  double half = std::max(stroke.width, 1.0) / 2;
  Box outer{x - half, y - half, x + width + half, y + height + half};
  Box inner{x + half, y + half, x + width - half, y + height - half};
  Paint(canvas, FrameShape(outer, inner), stroke.color, stroke.antialias);
}

void StrokeLine(const Canvas& canvas, double x1, double y1, double x2, double y2, const Stroke& stroke) {
  if (!stroke.antialias && stroke.width <= 1.0) {
    PaintThinLine(canvas, x1, y1, x2, y2, stroke.color);
    return;
  }
  Paint(canvas, BandShape(x1, y1, x2, y2, std::max(stroke.width, 1.0) / 2), stroke.color, stroke.antialias);
}

}  // namespace platform::win32::gdiplus
