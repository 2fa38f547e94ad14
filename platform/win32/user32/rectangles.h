// Rectangle arithmetic: SetRect, CopyRect, OffsetRect, InflateRect, IntersectRect, UnionRect,
// SubtractRect, EqualRect, IsRectEmpty, PtInRect.
//
// A rectangle holds the points with left <= x < right and top <= y < bottom, so one whose right
// is not beyond its left (or bottom beyond its top) is empty. IntersectRect and UnionRect give an
// empty result as all zeros, and a union ignores an empty operand; SubtractRect takes the second
// rectangle away only when that leaves a rectangle (it covers the first across a whole side).
// A null pointer fails (FALSE) with nothing written.
#pragma once

#include "user32_types.h"

extern "C" {
BOOL SetRect(LPRECT rect, INT left, INT top, INT right, INT bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT destination, const RECT* source);
BOOL OffsetRect(LPRECT rect, INT dx, INT dy);
BOOL InflateRect(LPRECT rect, INT dx, INT dy);
// TRUE when the intersection is not empty.
BOOL IntersectRect(LPRECT destination, const RECT* a, const RECT* b);
// TRUE when the union is not empty.
BOOL UnionRect(LPRECT destination, const RECT* a, const RECT* b);
// TRUE when what is left of `a` is not empty.
BOOL SubtractRect(LPRECT destination, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL IsRectEmpty(const RECT* rect);
BOOL PtInRect(const RECT* rect, POINT point);
}
