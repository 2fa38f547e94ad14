// Logical fonts: CreateFontIndirectW and CreateFontW make font objects of a LOGFONTW, the stock
// fonts are fonts of fixed LOGFONTWs, and DescribeFont answers GetObjectW for a font. Realizing a
// font picks its file (font_faces.h) and its FreeType size (glyph_cache.h), at 96 DPI; lfWidth
// 0 is the face's own width, another width stretches or narrows it to that average width.
#pragma once

#include <memory>
#include <string>

#include "gdi_objects.h"
#include "glyph_cache.h"
#include "logfont.h"

extern "C" {
// A font of the LOGFONTW; null (ERROR_INVALID_PARAMETER) for no LOGFONTW.
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* logfont);
HFONT WINAPI CreateFontW(INT height, INT width, INT escapement, INT orientation, INT weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR faceName);
}

namespace platform::win32::gdi32 {

struct LogicalFont : FontObject {
  LOGFONTW logfont{};
};

// GetObjectW of a font: with no buffer, the size of a LOGFONTW; otherwise as much of the font's
// LOGFONTW as `size` bytes hold, and the bytes copied. 0 when `font` is no font.
INT DescribeFont(HFONT font, INT size, LPVOID out);

// The font object of stock font `index` (SYSTEM_FONT, DEFAULT_GUI_FONT ...), for GetStockObject.
std::shared_ptr<GdiObject> NewStockFont(INT index);

// A font ready to measure and draw with.
struct RealizedFont {
  LOGFONTW logfont{};
  std::u16string faceName;
  std::shared_ptr<const SizedFace> face;
};

// The realized font of `font`; false when it is no font or its file cannot be read.
bool RealizeFont(HGDIOBJ font, RealizedFont* realized);

}  // namespace platform::win32::gdi32
