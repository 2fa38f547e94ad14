// DrawTextW and DrawTextExW: formatted text in a rectangle, drawn with the DC's font, colours and
// background mode through gdi32's text output. Lines break at CR, LF and CR LF (not with
// DT_SINGLELINE) and, with DT_WORDBREAK, between words where a word would pass the right edge (a
// word longer than a line stays whole unless DT_EDITCONTROL); "&x" underlines x and "&&" is one
// '&' unless DT_NOPREFIX; the last line, when too wide for the rectangle, is shortened with "..."
// at its end (DT_END_ELLIPSIS, and DT_WORD_ELLIPSIS alike), and any such line in the middle of a
// path so that its last component stays (DT_PATH_ELLIPSIS); DT_MODIFYSTRING writes a single
// shortened line back. Tabs
// expand to stops of eight average character widths with DT_EXPANDTABS (DT_TABSTOP: the high
// byte of the format is the count). Unless DT_NOCLIP the text is clipped to the rectangle.
// DT_CALCRECT draws nothing and sets the rectangle's right and bottom to bound the text.
// The result is the text's height, or with DT_VCENTER or DT_BOTTOM (single lines only) the
// distance from the rectangle's top to the text's bottom; 0 on failure.
#pragma once

#include "../gdi32/device_context.h"

constexpr UINT DT_TOP = 0x00000000;
constexpr UINT DT_LEFT = 0x00000000;
constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_RIGHT = 0x00000002;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_BOTTOM = 0x00000008;
constexpr UINT DT_WORDBREAK = 0x00000010;
constexpr UINT DT_SINGLELINE = 0x00000020;
constexpr UINT DT_EXPANDTABS = 0x00000040;
constexpr UINT DT_TABSTOP = 0x00000080;
constexpr UINT DT_NOCLIP = 0x00000100;
constexpr UINT DT_EXTERNALLEADING = 0x00000200;
constexpr UINT DT_CALCRECT = 0x00000400;
constexpr UINT DT_NOPREFIX = 0x00000800;
constexpr UINT DT_EDITCONTROL = 0x00002000;
constexpr UINT DT_PATH_ELLIPSIS = 0x00004000;
constexpr UINT DT_END_ELLIPSIS = 0x00008000;
constexpr UINT DT_MODIFYSTRING = 0x00010000;
constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;
constexpr UINT DT_HIDEPREFIX = 0x00100000;
constexpr UINT DT_PREFIXONLY = 0x00200000;

typedef struct tagDRAWTEXTPARAMS {
  UINT cbSize;
  INT iTabLength;    // in average character widths
  INT iLeftMargin;
  INT iRightMargin;
  UINT uiLengthDrawn;
} DRAWTEXTPARAMS, *LPDRAWTEXTPARAMS;

extern "C" {
// `count` -1 (any negative count): the text runs to its terminator.
INT WINAPI DrawTextW(HDC dc, LPCWSTR text, INT count, LPRECT rect, UINT format);
INT WINAPI DrawTextExW(HDC dc, LPWSTR text, INT count, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params);
}
