// Drawing text: TextOutW and ExtTextOutW put each character's anti-aliased glyph (glyph_cache.h)
// on the DC's surface in the text colour, blending its coverage into the pixels below, at the
// pen positions text_metrics.h measures. Where the text sits against the reference point is the
// DC's text alignment; in OPAQUE background mode the text's cell is filled with the background
// colour first. Everything is clipped to what the DC may draw on (and with ETO_CLIPPED to the
// given rectangle). An underlined font draws its underline, a struck-out one its strikeout line.
// TA_UPDATECP is kept as the DC's alignment, but text is drawn at the point given: DCs have no
// current position yet.
#pragma once

#include "device_context.h"

// Background modes.
constexpr INT TRANSPARENT = 1;
constexpr INT OPAQUE = 2;

// Text alignment: one horizontal, one vertical, and whether the current position is used.
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT GDI_ERROR = 0xFFFFFFFF;

// ExtTextOutW options.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

extern "C" {
// The previous mode; 0 on failure (a bad DC or a mode other than the two).
INT WINAPI SetBkMode(HDC dc, INT mode);
INT WINAPI GetBkMode(HDC dc);
// The previous alignment; GDI_ERROR on failure.
UINT WINAPI SetTextAlign(HDC dc, UINT align);
UINT WINAPI GetTextAlign(HDC dc);
BOOL WINAPI TextOutW(HDC dc, INT x, INT y, LPCWSTR text, INT count);
// ETO_OPAQUE fills `rect` with the background colour; ETO_CLIPPED keeps the text within it;
// `dx` (when given, `count` entries) is how far each character moves the pen.
BOOL WINAPI ExtTextOutW(HDC dc, INT x, INT y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
}
