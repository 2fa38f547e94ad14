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
BOOL WINAPI SetRect(LPRECT rect, INT left, INT top, INT right, INT bottom);
BOOL WINAPI SetRectEmpty(LPRECT rect);
BOOL WINAPI CopyRect(LPRECT destination, const RECT* source);
BOOL WINAPI OffsetRect(LPRECT rect, INT dx, INT dy);
BOOL WINAPI InflateRect(LPRECT rect, INT dx, INT dy);
// TRUE when the intersection is not empty.
BOOL WINAPI IntersectRect(LPRECT destination, const RECT* a, const RECT* b);
// TRUE when the union is not empty.
BOOL WINAPI UnionRect(LPRECT destination, const RECT* a, const RECT* b);
// TRUE when what is left of `a` is not empty.
BOOL WINAPI SubtractRect(LPRECT destination, const RECT* a, const RECT* b);
BOOL WINAPI EqualRect(const RECT* a, const RECT* b);
BOOL WINAPI IsRectEmpty(const RECT* rect);
BOOL WINAPI PtInRect(const RECT* rect, POINT point);
}
