#include "text_metrics.h"

#include <algorithm>
#include <utility>

#include "../../base/utf16_text.h"
#include "stock_objects.h"

namespace platform::win32::gdi32 {
namespace {

constexpr INT kInvalidExtra = static_cast<INT>(0x80000000u);
constexpr std::u16string_view kDialogLetters = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool IsHighSurrogate(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(WCHAR unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

LONG ExtentOf(const std::vector<LaidOutUnit>& units) {
  int64_t extent = 0;
  for (const LaidOutUnit& unit : units) extent += unit.advance;
  return ClampedCoordinate(extent);
}

BYTE PitchAndFamilyOf(const RealizedFont& font) {
  BYTE family = font.logfont.lfPitchAndFamily & 0xF0;
  if (family == FF_DONTCARE) family = font.face->Metrics().fixedPitch ? FF_MODERN : FF_SWISS;
  BYTE pitch = font.face->Metrics().fixedPitch ? 0 : TMPF_FIXED_PITCH;
  return static_cast<BYTE>(family | pitch | TMPF_VECTOR | TMPF_TRUETYPE);
}

TEXTMETRICW TextMetricsOf(const RealizedFont& font) {
  const FaceMetrics& m = font.face->Metrics();
  TEXTMETRICW tm{};
  tm.tmHeight = m.height;
  tm.tmAscent = m.ascent;
  tm.tmDescent = m.descent;
  tm.tmInternalLeading = m.internalLeading;
  tm.tmExternalLeading = m.externalLeading;
  tm.tmAveCharWidth = m.averageWidth;
  tm.tmMaxCharWidth = m.maxWidth;
  tm.tmWeight = font.logfont.lfWeight >= FW_SEMIBOLD ? FW_BOLD : FW_NORMAL;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = font.logfont.lfItalic != 0 ? 1 : 0;
  tm.tmUnderlined = font.logfont.lfUnderline != 0 ? 1 : 0;
  tm.tmStruckOut = font.logfont.lfStrikeOut != 0 ? 1 : 0;
  tm.tmPitchAndFamily = PitchAndFamilyOf(font);
  tm.tmCharSet = font.logfont.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : font.logfont.lfCharSet;
  return tm;
}

// Runs `work` on the DC's realized font and character extra.
template <class Work>
BOOL WithFontOfDC(HDC dc, Work work) {
  return WithDeviceContext(dc, FALSE, [&](DeviceContext& object) {
    RealizedFont font = FontOfDC(object);
    if (font.face == nullptr) return FALSE;  // no font file could be read
    return work(font, object.state.characterExtra);
  });
}

}  // namespace

RealizedFont FontOfDC(const DeviceContext& dc) {
  RealizedFont font;
  if (!RealizeFont(dc.state.font, &font)) RealizeFont(GetStockObject(SYSTEM_FONT), &font);
  return font;
}

std::vector<LaidOutUnit> LayOutText(const SizedFace& face, std::u16string_view text, LONG characterExtra) {
  std::vector<LaidOutUnit> units(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t codePoint = text[i];
    bool pair = IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]);
    if (pair) codePoint = 0x10000 + ((static_cast<char32_t>(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    units[i] = LaidOutUnit{codePoint, ClampedCoordinate(int64_t{face.GlyphOf(codePoint).advance} + characterExtra)};
    if (pair) units[++i] = LaidOutUnit{0, 0};
  }
  return units;
}

LONG ClampedCoordinate(int64_t value) { return static_cast<LONG>(std::clamp<int64_t>(value, -kCoordinateLimit, kCoordinateLimit)); }

bool DialogBaseUnitsOfFont(HFONT font, SIZE* units) {
  RealizedFont realized;
  if (units == nullptr || !RealizeFont(font, &realized)) return false;
  LONG letters = ExtentOf(LayOutText(*realized.face, kDialogLetters, 0));
  units->cx = (letters / 26 + 1) / 2;
  units->cy = realized.face->Metrics().height;
  return true;
}

}  // namespace platform::win32::gdi32

namespace gdi32 = platform::win32::gdi32;

extern "C" {

BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, INT count, LPSIZE size) {
  return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL WINAPI GetTextExtentExPointW(HDC dc, LPCWSTR text, INT count, INT maxExtent, INT* fit, INT* partial, LPSIZE size) {
  if (count < 0 || (count > 0 && text == nullptr) || size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return gdi32::WithFontOfDC(dc, [&](const gdi32::RealizedFont& font, INT extra) {
    std::vector<gdi32::LaidOutUnit> units =
        gdi32::LayOutText(*font.face, std::u16string_view(text, static_cast<size_t>(count)), extra);
    int64_t extent = 0;
    INT fitting = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      extent += units[i].advance;
      if (partial != nullptr) partial[i] = gdi32::ClampedCoordinate(extent);
      if (extent <= maxExtent && fitting == static_cast<INT>(i)) fitting = static_cast<INT>(i) + 1;
    }
    if (fit != nullptr) *fit = fitting;
    *size = SIZE{gdi32::ClampedCoordinate(extent), font.face->Metrics().height};
    return TRUE;
  });
}

BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  if (metrics == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return gdi32::WithFontOfDC(dc, [&](const gdi32::RealizedFont& font, INT) {
    *metrics = gdi32::TextMetricsOf(font);
    return TRUE;
  });
}

INT WINAPI GetTextFaceW(HDC dc, INT count, LPWSTR face) {
  INT result = 0;
  gdi32::WithFontOfDC(dc, [&](const gdi32::RealizedFont& font, INT) {
    INT needed = static_cast<INT>(font.faceName.size()) + 1;
    if (face == nullptr) {
      result = needed;
    } else if (count > 0) {
      platform::CopyText(face, static_cast<size_t>(count), font.faceName);
      result = std::min(needed, count);
    }
    return TRUE;
  });
  return result;
}

BOOL WINAPI GetCharWidth32W(HDC dc, UINT first, UINT last, INT* widths) {
  if (widths == nullptr || last < first || last > 0x10FFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return gdi32::WithFontOfDC(dc, [&](const gdi32::RealizedFont& font, INT) {
    for (UINT c = first; c <= last; ++c) widths[c - first] = font.face->GlyphOf(c).advance;
    return TRUE;
  });
}

INT WINAPI SetTextCharacterExtra(HDC dc, INT extra) {
  return gdi32::WithDeviceContext(dc, gdi32::kInvalidExtra,
                                  [extra](gdi32::DeviceContext& object) { return std::exchange(object.state.characterExtra, extra); });
}

INT WINAPI GetTextCharacterExtra(HDC dc) {
  return gdi32::WithDeviceContext(dc, gdi32::kInvalidExtra,
                                  [](gdi32::DeviceContext& object) { return object.state.characterExtra; });
}
}
