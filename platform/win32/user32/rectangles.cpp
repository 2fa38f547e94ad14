#include "rectangles.h"

#include <algorithm>

namespace {

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

BOOL Store(LPRECT destination, const RECT& result) {
  *destination = Empty(result) ? RECT{} : result;
  return Empty(result) ? FALSE : TRUE;
}

}  // namespace

BOOL WINAPI SetRect(LPRECT rect, INT left, INT top, INT right, INT bottom) {
  if (rect == nullptr) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL WINAPI CopyRect(LPRECT destination, const RECT* source) {
  if (destination == nullptr || source == nullptr) return FALSE;
  *destination = *source;
  return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT rect, INT dx, INT dy) {
  if (rect == nullptr) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL WINAPI InflateRect(LPRECT rect, INT dx, INT dy) {
  if (rect == nullptr) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL WINAPI IntersectRect(LPRECT destination, const RECT* a, const RECT* b) {
  if (destination == nullptr || a == nullptr || b == nullptr) return FALSE;
  return Store(destination, RECT{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                                 std::min(a->bottom, b->bottom)});
}

BOOL WINAPI UnionRect(LPRECT destination, const RECT* a, const RECT* b) {
  if (destination == nullptr || a == nullptr || b == nullptr) return FALSE;
  if (Empty(*a)) return Store(destination, *b);
  if (Empty(*b)) return Store(destination, *a);
  return Store(destination, RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                                 std::max(a->bottom, b->bottom)});
}

BOOL WINAPI SubtractRect(LPRECT destination, const RECT* a, const RECT* b) {
  if (destination == nullptr || a == nullptr || b == nullptr) return FALSE;
  RECT left = *a;
  RECT overlap{};
  if (!IntersectRect(&overlap, a, b)) return Store(destination, left);
  bool fullHeight = overlap.top == a->top && overlap.bottom == a->bottom;
  bool fullWidth = overlap.left == a->left && overlap.right == a->right;
  if (fullHeight && overlap.left == a->left) left.left = overlap.right;
  else if (fullHeight && overlap.right == a->right) left.right = overlap.left;
  else if (fullWidth && overlap.top == a->top) left.top = overlap.bottom;
  else if (fullWidth && overlap.bottom == a->bottom) left.bottom = overlap.top;
  return Store(destination, left);
}

BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  if (a == nullptr || b == nullptr) return FALSE;
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom ? TRUE : FALSE;
}

BOOL WINAPI IsRectEmpty(const RECT* rect) { return rect == nullptr || Empty(*rect) ? TRUE : FALSE; }

BOOL WINAPI PtInRect(const RECT* rect, POINT point) {
  if (rect == nullptr) return FALSE;
  return point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom ? TRUE
                                                                                                          : FALSE;
}
