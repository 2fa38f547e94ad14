// Measuring text in a DC's font: GetTextExtentPoint32W, GetTextExtentExPointW (how much fits, for
// ellipses and word breaks), GetTextMetricsW, GetTextFaceW, GetCharWidth32W and the character
// extra. Each UTF-16 unit moves the pen by its glyph's advance plus the character extra (a
// surrogate pair draws one glyph: the advance is its first unit's, the second unit's is 0); GDI
// does not kern, so the extent of a string is the sum of its advances, exactly where text output
// puts its glyphs. The base units of dialogs come from here too.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "device_context.h"
#include "font_objects.h"

typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
static_assert(sizeof(TEXTMETRICW) == 60, "TEXTMETRICW as Windows lays it out");

// tmPitchAndFamily bits (TMPF_FIXED_PITCH set means a variable pitch, as Windows has it).
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;

extern "C" {
BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, INT count, LPSIZE size);
// The extent of the whole string in `size`; `fit` (when given) the number of characters whose
// extent is at most `maxExtent`; `partial` (when given, `count` entries) the extent up to and
// with each character.
BOOL WINAPI GetTextExtentExPointW(HDC dc, LPCWSTR text, INT count, INT maxExtent, INT* fit, INT* partial, LPSIZE size);
BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
// Copies the face name of the DC's font (at most count-1 characters and a terminator) and returns
// the characters copied with the terminator; with no buffer, the length the name needs.
INT WINAPI GetTextFaceW(HDC dc, INT count, LPWSTR face);
BOOL WINAPI GetCharWidth32W(HDC dc, UINT first, UINT last, INT* widths);
// Space added after each character drawn or measured; the previous value (0x80000000 on failure).
INT WINAPI SetTextCharacterExtra(HDC dc, INT extra);
INT WINAPI GetTextCharacterExtra(HDC dc);
}

namespace platform::win32::gdi32 {

// The realized font selected into the DC (the system font when that cannot be realized).
RealizedFont FontOfDC(const DeviceContext& dc);

// One UTF-16 unit of a string as it is laid out: the code point its glyph shows (0 for the
// second unit of a surrogate pair, which shows none) and how far it moves the pen.
struct LaidOutUnit {
  char32_t codePoint = 0;
  LONG advance = 0;
};
// Text coordinates and extents stay within +-2^27, GDI's own coordinate space, however far a
// caller's point, distances or character extra reach: beyond any surface, far from overflowing.
constexpr int64_t kCoordinateLimit = int64_t{1} << 27;
LONG ClampedCoordinate(int64_t value);

std::vector<LaidOutUnit> LayOutText(const SizedFace& face, std::u16string_view text, LONG characterExtra);

// The base units of dialogs in `font`: the average width of the letters a-z and A-Z, rounded as
// Windows rounds it, and the font's cell height; false when `font` is no font.
bool DialogBaseUnitsOfFont(HFONT font, SIZE* units);

}  // namespace platform::win32::gdi32
