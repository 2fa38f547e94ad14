// A region as a set of rectangles: the algebra behind GDI's HRGN objects and the window station's
// update regions (both use this one class, so a region means the same on each side of the system
// calls).
//
// The rectangles are kept in one canonical form, y-x banded: bands from top to bottom, each band a
// row of rectangles of the same top and bottom, left to right, none touching another; two bands
// next to each other never have the same row (they are merged into one). So two regions cover the
// same points exactly when their rectangle lists are equal, and a region is one rectangle exactly
// when it is a simple region. Rectangles are half-open: right and bottom are outside.
#pragma once

#include <vector>

#include "gdi_types.h"

namespace platform::win32::gdi32 {

class RectRegion {
 public:
  enum class Operation { And, Or, Xor, Diff };

  RectRegion() = default;
  // An empty rectangle (or an ill-formed one, right < left) gives the empty region.
  explicit RectRegion(const RECT& rect);
  // The union of any rectangles (overlapping or not, in any order).
  static RectRegion FromRects(const std::vector<RECT>& rects);

  static RectRegion Combine(const RectRegion& a, const RectRegion& b, Operation operation);
  void Unite(const RectRegion& other) { *this = Combine(*this, other, Operation::Or); }
  void Subtract(const RectRegion& other) { *this = Combine(*this, other, Operation::Diff); }
  void Intersect(const RectRegion& other) { *this = Combine(*this, other, Operation::And); }

  void Offset(LONG dx, LONG dy);
  bool Empty() const { return rects_.empty(); }
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  INT Kind() const;
  // The smallest rectangle holding the region; all zero when it is empty.
  RECT Bounds() const;
  bool Contains(LONG x, LONG y) const;
  // Whether any part of `rect` is in the region.
  bool Touches(const RECT& rect) const;
  const std::vector<RECT>& Rects() const { return rects_; }
  bool operator==(const RectRegion& other) const;

 private:
  std::vector<RECT> rects_;
};

}  // namespace platform::win32::gdi32
