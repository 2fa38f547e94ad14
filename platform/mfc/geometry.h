// CPoint, CSize and CRect: the class library's value forms of POINT, SIZE and RECT, with the
// library's operators. Each derives from its structure, so it passes wherever one is asked for.
#pragma once

#include "../win32/user32/rectangles.h"
#include "../win32/user32/user32_types.h"

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int x, int y) : SIZE{x, y} {}
  CSize(SIZE size) : SIZE(size) {}  // NOLINT
  bool operator==(SIZE other) const { return cx == other.cx && cy == other.cy; }
  bool operator!=(SIZE other) const { return !(*this == other); }
  CSize operator+(SIZE other) const { return CSize(cx + other.cx, cy + other.cy); }
  CSize operator-(SIZE other) const { return CSize(cx - other.cx, cy - other.cy); }
  CSize operator-() const { return CSize(-cx, -cy); }
};

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x, int y) : POINT{x, y} {}
  CPoint(POINT point) : POINT(point) {}  // NOLINT
  // A point from a message's lParam: x in the low word, y in the high, each signed.
  explicit CPoint(LPARAM packed)
      : POINT{static_cast<short>(packed & 0xFFFF), static_cast<short>((packed >> 16) & 0xFFFF)} {}
  void Offset(int dx, int dy) {
    x += dx;
    y += dy;
  }
  bool operator==(POINT other) const { return x == other.x && y == other.y; }
  bool operator!=(POINT other) const { return !(*this == other); }
  CPoint& operator+=(SIZE size) {
    Offset(size.cx, size.cy);
    return *this;
  }
  CPoint& operator-=(SIZE size) {
    Offset(-size.cx, -size.cy);
    return *this;
  }
  CPoint operator+(SIZE size) const { return CPoint(x + size.cx, y + size.cy); }
  CPoint operator-(SIZE size) const { return CPoint(x - size.cx, y - size.cy); }
  // The distance between two points.
  CSize operator-(POINT other) const { return CSize(x - other.x, y - other.y); }
  CPoint operator-() const { return CPoint(-x, -y); }
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& rect) : RECT(rect) {}  // NOLINT
  CRect(const RECT* rect) : RECT(*rect) {}  // NOLINT
  CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
  CRect(POINT topLeft, POINT bottomRight) : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  bool IsRectEmpty() const { return ::IsRectEmpty(this) != FALSE; }
  bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool PtInRect(POINT point) const { return ::PtInRect(this, point) != FALSE; }

  void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
  void SetRectEmpty() { *this = CRect(); }
  void CopyRect(const RECT* source) { *this = *source; }
  bool EqualRect(const RECT* other) const { return ::EqualRect(this, other) != FALSE; }
  void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
  void OffsetRect(POINT by) { OffsetRect(by.x, by.y); }
  void OffsetRect(SIZE by) { OffsetRect(by.cx, by.cy); }
  void MoveToX(int x) { OffsetRect(x - left, 0); }
  void MoveToY(int y) { OffsetRect(0, y - top); }
  void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
  void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
  void InflateRect(int l, int t, int r, int b) { *this = CRect(left - l, top - t, right + r, bottom + b); }
  void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
  void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
  void NormalizeRect();
  bool IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b) != FALSE; }
  bool UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b) != FALSE; }
  bool SubtractRect(const RECT* a, const RECT* b) { return ::SubtractRect(this, a, b) != FALSE; }

  operator LPRECT() { return this; }  // NOLINT
  operator const RECT*() const { return this; }  // NOLINT
  bool operator==(const RECT& other) const { return EqualRect(&other); }
  bool operator!=(const RECT& other) const { return !EqualRect(&other); }
  CRect& operator+=(POINT by) {
    OffsetRect(by);
    return *this;
  }
  CRect& operator-=(POINT by) {
    OffsetRect(-by.x, -by.y);
    return *this;
  }
  CRect operator+(POINT by) const {
    CRect moved(*this);
    return moved += by;
  }
  CRect operator-(POINT by) const {
    CRect moved(*this);
    return moved -= by;
  }
  // Intersection and union.
  CRect operator&(const RECT& other) const {
    CRect result;
    result.IntersectRect(this, &other);
    return result;
  }
  CRect operator|(const RECT& other) const {
    CRect result;
    result.UnionRect(this, &other);
    return result;
  }
};
