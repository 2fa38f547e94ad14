#include "image_drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::win32::gdiplus {
namespace {

using Gdiplus::ARGB;

// The whole source pixels under the source rectangle, recoloured and premultiplied.
class SourceTile {
 public:
  SourceTile(const PixelBuffer& image, const RealRect& source, const ColourAdjustment* adjustment) {
    double left = std::min(source.x, source.x + source.width), right = std::max(source.x, source.x + source.width);
    double top = std::min(source.y, source.y + source.height), bottom = std::max(source.y, source.y + source.height);
    left_ = static_cast<INT>(std::max(0.0, std::floor(left)));
    top_ = static_cast<INT>(std::max(0.0, std::floor(top)));
    right_ = static_cast<INT>(std::min<double>(image.width, std::ceil(right)));
    bottom_ = static_cast<INT>(std::min<double>(image.height, std::ceil(bottom)));
    if (Empty()) return;
    pixels_.resize(static_cast<size_t>(right_ - left_) * static_cast<size_t>(bottom_ - top_));
    size_t index = 0;
    for (INT y = top_; y < bottom_; ++y) {
      for (INT x = left_; x < right_; ++x) {
        ARGB color = image.Read(x, y);
        if (adjustment != nullptr) color = adjustment->Apply(color);
        pixels_[index++] = Premultiply(color);
      }
    }
  }

  bool Empty() const { return left_ >= right_ || top_ >= bottom_; }
  // The pixel at image coordinates (x, y), the tile's edges repeated outward.
  ARGB At(LONG x, LONG y) const {
    x = std::clamp<LONG>(x, left_, right_ - 1);
    y = std::clamp<LONG>(y, top_, bottom_ - 1);
    return pixels_[static_cast<size_t>(y - top_) * static_cast<size_t>(right_ - left_) + static_cast<size_t>(x - left_)];
  }

  ARGB Nearest(double u, double v) const { return At(Floor(u), Floor(v)); }

  ARGB Bilinear(double u, double v) const {
    u -= 0.5;
    v -= 0.5;
    LONG x = Floor(u), y = Floor(v);
    double fx = u - x, fy = v - y;
    ARGB corners[4] = {At(x, y), At(x + 1, y), At(x, y + 1), At(x + 1, y + 1)};
    double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    ARGB out = 0;
    for (int shift : {24, 16, 8, 0}) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += weights[k] * ((corners[k] >> shift) & 0xFFu);
      out |= static_cast<ARGB>(std::clamp(std::lround(sum), 0L, 255L)) << shift;
    }
    return out;
  }

 private:
  static LONG Floor(double value) {
    // Far values land on the edges anyway: keep them inside LONG.
    return static_cast<LONG>(std::clamp(std::floor(value), -1e9, 1e9));
  }

  INT left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  std::vector<ARGB> pixels_;
};

// The first and one past the last pixel whose centre lies in [from, from + extent) (either sign).
void PixelSpan(double from, double extent, LONG lowest, LONG highest, LONG* first, LONG* last) {
  double low = std::min(from, from + extent), high = std::max(from, from + extent);
  double begin = std::clamp(std::ceil(low - 0.5), static_cast<double>(lowest), static_cast<double>(highest));
  double end = std::clamp(std::ceil(high - 0.5), static_cast<double>(lowest), static_cast<double>(highest));
  *first = static_cast<LONG>(begin);
  *last = static_cast<LONG>(end);
}

bool Usable(const RealRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
         r.width != 0 && r.height != 0;
}

}  // namespace

void DrawImagePixels(const Canvas& canvas, const PixelBuffer& image, const ImagePlacement& placement) {
  const RealRect& source = placement.source;
  const RealRect& destination = placement.destination;
  if (!Usable(source) || !Usable(destination)) return;
  SourceTile tile(image, source, placement.adjustment);
  if (tile.Empty()) return;
  RECT area = canvas.Bounds();
  LONG firstX, lastX, firstY, lastY;
  PixelSpan(destination.x, destination.width, area.left, area.right, &firstX, &lastX);
  PixelSpan(destination.y, destination.height, area.top, area.bottom, &firstY, &lastY);
  double scaleX = source.width / destination.width, scaleY = source.height / destination.height;
  for (LONG y = firstY; y < lastY; ++y) {
    double v = source.y + (y + 0.5 - destination.y) * scaleY;
    for (LONG x = firstX; x < lastX; ++x) {
      double u = source.x + (x + 0.5 - destination.x) * scaleX;
      canvas.Blend(x, y, placement.bilinear ? tile.Bilinear(u, v) : tile.Nearest(u, v));
    }
  }
}

}  // namespace platform::win32::gdiplus
