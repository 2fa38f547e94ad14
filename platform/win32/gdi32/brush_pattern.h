// What a brush paints at each device pixel of a DC: one colour for a solid brush, the 8 x 8 hatch
// of its colour over the DC's background colour (or over what is already there when the DC's
// background mode is TRANSPARENT: the gaps between hatch lines are then left alone), or a pattern
// bitmap repeated from the DC's brush origin (a monochrome pattern takes the DC's text colour for
// black and background colour for white). Words are 0x00RRGGBB, as GDI draws them.
#pragma once

#include <vector>

#include "device_context.h"

namespace platform::win32::gdi32 {

class BrushPattern {
 public:
  // The brush as `dc` paints with it (under the content lock); false when `brush` is no brush.
  static bool Of(HGDIOBJ brush, const DeviceContext& dc, BrushPattern* out);

  bool Hollow() const { return hollow_; }
  bool Solid() const { return width_ == 0; }
  DWORD At(LONG x, LONG y) const { return width_ == 0 ? solid_ : tile_[TileIndex(x, y)]; }
  // False where the brush leaves the pixel alone (a transparent hatch's gaps).
  bool Covers(LONG x, LONG y) const { return gaps_.empty() || !gaps_[TileIndex(x, y)]; }

 private:
  size_t TileIndex(LONG x, LONG y) const {
    LONG px = Wrap(x - origin_.x, width_);
    LONG py = Wrap(y - origin_.y, height_);
    return static_cast<size_t>(py) * static_cast<size_t>(width_) + static_cast<size_t>(px);
  }
  static LONG Wrap(LONG value, LONG size) {
    LONG r = value % size;
    return r < 0 ? r + size : r;
  }

  bool hollow_ = false;
  DWORD solid_ = 0;
  LONG width_ = 0;  // 0: solid
  LONG height_ = 0;
  POINT origin_{0, 0};
  std::vector<DWORD> tile_;
  std::vector<bool> gaps_;  // empty: the brush paints every pixel
};

}  // namespace platform::win32::gdi32
