#include "font_objects.h"

#include <algorithm>
#include <cstring>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "font_faces.h"
#include "stock_objects.h"

namespace platform::win32::gdi32 {
namespace {

LOGFONTW LogFont(LONG height, LONG weight, BYTE charSet, BYTE pitchAndFamily, std::u16string_view face) {
  LOGFONTW logfont{};
  logfont.lfHeight = height;
  logfont.lfWeight = weight;
  logfont.lfCharSet = charSet;
  logfont.lfPitchAndFamily = pitchAndFamily;
  CopyText(logfont.lfFaceName, LF_FACESIZE, face);
  return logfont;
}

LOGFONTW StockLogFont(INT index) {
  switch (index) {
    case OEM_FIXED_FONT: return LogFont(12, FW_NORMAL, OEM_CHARSET, FIXED_PITCH | FF_MODERN, u"Terminal");
    case ANSI_FIXED_FONT: return LogFont(12, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, u"Courier");
    case ANSI_VAR_FONT: return LogFont(12, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, u"MS Sans Serif");
    case SYSTEM_FIXED_FONT: return LogFont(15, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, u"Fixedsys");
    case DEFAULT_GUI_FONT: return LogFont(-11, FW_NORMAL, DEFAULT_CHARSET, VARIABLE_PITCH | FF_SWISS, u"MS Shell Dlg");
    default: return LogFont(16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, u"System");  // SYSTEM_FONT, DEVICE_DEFAULT_FONT
  }
}

std::shared_ptr<LogicalFont> NewLogicalFont(const LOGFONTW& logfont) {
  auto font = std::make_shared<LogicalFont>();
  font->logfont = logfont;
  // A face name that fills the array unterminated is cut to fit, as Windows reads at most
  // LF_FACESIZE - 1 characters of it.
  font->logfont.lfFaceName[LF_FACESIZE - 1] = 0;
  return font;
}

std::shared_ptr<LogicalFont> FindFont(HGDIOBJ font) { return Table().Find<LogicalFont>(font, OBJ_FONT); }

}  // namespace

INT DescribeFont(HFONT font, INT size, LPVOID out) {
  std::shared_ptr<LogicalFont> object = FindFont(font);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (out == nullptr) return static_cast<INT>(sizeof(LOGFONTW));
  if (size <= 0) return 0;
  size_t copied = std::min(static_cast<size_t>(size), sizeof(LOGFONTW));
  std::memcpy(out, &object->logfont, copied);
  return static_cast<INT>(copied);
}

std::shared_ptr<GdiObject> NewStockFont(INT index) { return NewLogicalFont(StockLogFont(index)); }

bool RealizeFont(HGDIOBJ font, RealizedFont* realized) {
  std::shared_ptr<LogicalFont> object = FindFont(font);
  if (object == nullptr) return false;
  const LOGFONTW& logfont = object->logfont;
  FaceChoice choice = ChooseFace(logfont.lfFaceName, logfont.lfWeight >= FW_SEMIBOLD, logfont.lfItalic != 0);
  std::shared_ptr<const SizedFace> face = SizedFaceOf(choice.file, logfont.lfHeight, logfont.lfWidth);
  if (face == nullptr) return false;
  realized->logfont = logfont;
  realized->faceName = std::move(choice.faceName);
  realized->face = std::move(face);
  return true;
}

}  // namespace platform::win32::gdi32

extern "C" {

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* logfont) {
  if (logfont == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HFONT>(platform::win32::gdi32::GdiObjectTable::OfProcess().Add(
      OBJ_FONT, platform::win32::gdi32::NewLogicalFont(*logfont)));
}

HFONT WINAPI CreateFontW(INT height, INT width, INT escapement, INT orientation, INT weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR faceName) {
  LOGFONTW logfont{};
  logfont.lfHeight = height;
  logfont.lfWidth = width;
  logfont.lfEscapement = escapement;
  logfont.lfOrientation = orientation;
  logfont.lfWeight = weight;
  logfont.lfItalic = static_cast<BYTE>(italic);
  logfont.lfUnderline = static_cast<BYTE>(underline);
  logfont.lfStrikeOut = static_cast<BYTE>(strikeOut);
  logfont.lfCharSet = static_cast<BYTE>(charSet);
  logfont.lfOutPrecision = static_cast<BYTE>(outPrecision);
  logfont.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  logfont.lfQuality = static_cast<BYTE>(quality);
  logfont.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  platform::CopyText(logfont.lfFaceName, LF_FACESIZE, platform::TextView(faceName, LF_FACESIZE));
  return CreateFontIndirectW(&logfont);
}
}
