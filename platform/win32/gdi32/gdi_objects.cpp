#include "gdi_objects.h"

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"

namespace platform::win32::gdi32 {

HBRUSH NewSolidBrush(COLORREF color, bool permanent) {
  auto brush = std::make_shared<BrushObject>();
  brush->color = color;
  return static_cast<HBRUSH>(GdiObjectTable::OfProcess().Add(OBJ_BRUSH, std::move(brush), permanent));
}

bool BrushColor(HBRUSH brush, COLORREF* color) {
  std::shared_ptr<BrushObject> object = GdiObjectTable::OfProcess().Find<BrushObject>(brush, OBJ_BRUSH);
  if (object == nullptr) return false;
  *color = object->color;
  return true;
}

}  // namespace platform::win32::gdi32

using platform::win32::gdi32::GdiObjectTable;

extern "C" {

BOOL DeleteObject(HGDIOBJ object) {
  GdiObjectTable& table = GdiObjectTable::OfProcess();
  DWORD kind = table.KindOf(object);
  if (kind == 0 || kind == OBJ_DC || kind == OBJ_MEMDC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  table.Remove(object);
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) {
  DWORD kind = GdiObjectTable::OfProcess().KindOf(object);
  if (kind == 0) SetLastError(ERROR_INVALID_HANDLE);
  return kind;
}

HBRUSH CreateSolidBrush(COLORREF color) { return platform::win32::gdi32::NewSolidBrush(color & 0x00FFFFFF); }
}
