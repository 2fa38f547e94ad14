#include "rect_region.h"

#include <algorithm>
#include <climits>

namespace platform::win32::gdi32 {
namespace {

struct Span {
  LONG left;
  LONG right;
  bool operator==(const Span&) const = default;
};

struct Band {
  LONG top;
  LONG bottom;
  std::vector<Span> spans;
};

bool WellFormedNonEmpty(const RECT& r) { return r.right > r.left && r.bottom > r.top; }

// The x-spans of the rectangles that cover the whole band [top, bottom), merged where they
// overlap or touch.
std::vector<Span> SpansOver(const std::vector<RECT>& rects, LONG top, LONG bottom) {
  std::vector<Span> spans;
  for (const RECT& r : rects) {
    if (r.top <= top && r.bottom >= bottom) spans.push_back(Span{r.left, r.right});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
  std::vector<Span> merged;
  for (const Span& s : spans) {
    if (!merged.empty() && s.left <= merged.back().right) {
      merged.back().right = std::max(merged.back().right, s.right);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

bool Inside(const std::vector<Span>& spans, LONG x) {
  return std::any_of(spans.begin(), spans.end(), [x](const Span& s) { return s.left <= x && x < s.right; });
}

bool Keeps(RectRegion::Operation operation, bool inA, bool inB) {
  switch (operation) {
    case RectRegion::Operation::And:
      return inA && inB;
    case RectRegion::Operation::Or:
      return inA || inB;
    case RectRegion::Operation::Xor:
      return inA != inB;
    case RectRegion::Operation::Diff:
      return inA && !inB;
  }
  return false;
}

std::vector<Span> CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, RectRegion::Operation operation) {
  std::vector<LONG> xs;
  for (const std::vector<Span>* spans : {&a, &b}) {
    for (const Span& s : *spans) {
      xs.push_back(s.left);
      xs.push_back(s.right);
    }
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Span> out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (!Keeps(operation, Inside(a, xs[i]), Inside(b, xs[i]))) continue;
    if (!out.empty() && out.back().right == xs[i]) out.back().right = xs[i + 1];
    else out.push_back(Span{xs[i], xs[i + 1]});
  }
  return out;
}

std::vector<LONG> EdgesOf(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<LONG> ys;
  for (const std::vector<RECT>* rects : {&a, &b}) {
    for (const RECT& r : *rects) {
      ys.push_back(r.top);
      ys.push_back(r.bottom);
    }
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  return ys;
}

// The canonical rectangles of the bands: empty bands dropped, equal neighbours merged.
std::vector<RECT> Canonical(const std::vector<Band>& bands) {
  std::vector<Band> kept;
  for (const Band& band : bands) {
    if (band.spans.empty()) continue;
    if (!kept.empty() && kept.back().bottom == band.top && kept.back().spans == band.spans) {
      kept.back().bottom = band.bottom;
    } else {
      kept.push_back(band);
    }
  }
  std::vector<RECT> rects;
  for (const Band& band : kept) {
    for (const Span& s : band.spans) rects.push_back(RECT{s.left, band.top, s.right, band.bottom});
  }
  return rects;
}

std::vector<RECT> Sweep(const std::vector<RECT>& a, const std::vector<RECT>& b, RectRegion::Operation operation) {
  std::vector<LONG> ys = EdgesOf(a, b);
  std::vector<Band> bands;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    std::vector<Span> spans = CombineSpans(SpansOver(a, ys[i], ys[i + 1]), SpansOver(b, ys[i], ys[i + 1]), operation);
    bands.push_back(Band{ys[i], ys[i + 1], std::move(spans)});
  }
  return Canonical(bands);
}

LONG Shifted(LONG value, LONG by) {
  long long moved = static_cast<long long>(value) + by;
  return static_cast<LONG>(std::clamp<long long>(moved, INT_MIN, INT_MAX));
}

}  // namespace

RectRegion::RectRegion(const RECT& rect) {
  if (WellFormedNonEmpty(rect)) rects_.push_back(rect);
}

RectRegion RectRegion::FromRects(const std::vector<RECT>& rects) {
  std::vector<RECT> usable;
  std::copy_if(rects.begin(), rects.end(), std::back_inserter(usable), WellFormedNonEmpty);
  RectRegion region;
  region.rects_ = Sweep(usable, {}, Operation::Or);
  return region;
}

RectRegion RectRegion::Combine(const RectRegion& a, const RectRegion& b, Operation operation) {
  RectRegion region;
  region.rects_ = Sweep(a.rects_, b.rects_, operation);
  return region;
}

void RectRegion::Offset(LONG dx, LONG dy) {
  for (RECT& r : rects_) r = RECT{Shifted(r.left, dx), Shifted(r.top, dy), Shifted(r.right, dx), Shifted(r.bottom, dy)};
  // A shift held at the coordinate range can flatten rectangles: keep the form canonical.
  *this = FromRects(rects_);
}

INT RectRegion::Kind() const {
  return rects_.empty() ? NULLREGION : rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECT RectRegion::Bounds() const {
  if (rects_.empty()) return RECT{};
  RECT box = rects_.front();
  for (const RECT& r : rects_) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

bool RectRegion::Contains(LONG x, LONG y) const {
  return std::any_of(rects_.begin(), rects_.end(),
                     [x, y](const RECT& r) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; });
}

bool RectRegion::Touches(const RECT& rect) const {
  return std::any_of(rects_.begin(), rects_.end(), [&rect](const RECT& r) {
    return std::max(r.left, rect.left) < std::min(r.right, rect.right) &&
           std::max(r.top, rect.top) < std::min(r.bottom, rect.bottom);
  });
}

bool RectRegion::operator==(const RectRegion& other) const {
  if (rects_.size() != other.rects_.size()) return false;
  for (size_t i = 0; i < rects_.size(); ++i) {
    const RECT& a = rects_[i];
    const RECT& b = other.rects_[i];
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) return false;
  }
  return true;
}

}  // namespace platform::win32::gdi32
