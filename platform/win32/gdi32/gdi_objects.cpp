#include "gdi_objects.h"

#include <cstring>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "bitmap_objects.h"
#include "device_context.h"
#include "font_objects.h"
#include "stock_objects.h"

namespace platform::win32::gdi32 {
namespace {

HBRUSH AddBrush(std::shared_ptr<BrushObject> brush) {
  return static_cast<HBRUSH>(Table().Add(OBJ_BRUSH, std::move(brush)));
}

INT CopyOut(const void* value, INT valueSize, INT size, LPVOID buffer) {
  if (buffer == nullptr) return valueSize;
  if (size < valueSize) return 0;
  std::memcpy(buffer, value, static_cast<size_t>(valueSize));
  return valueSize;
}

LOGBRUSH LogBrushOf(const BrushObject& brush) {
  if (brush.hollow) return LOGBRUSH{BS_NULL, 0, 0};
  if (brush.hatch >= 0) return LOGBRUSH{BS_HATCHED, brush.color, static_cast<ULONG_PTR>(brush.hatch)};
  if (!brush.pattern.empty()) return LOGBRUSH{BS_PATTERN, 0, 0};
  return LOGBRUSH{BS_SOLID, brush.color, 0};
}

INT ObjectInfo(HGDIOBJ object, DWORD kind, INT size, LPVOID buffer) {
  std::lock_guard<std::mutex> guard(Table().ContentLock());
  if (kind == OBJ_BITMAP) {
    std::shared_ptr<BitmapObject> bitmap = FindBitmap(object);
    return bitmap == nullptr ? 0 : BitmapObjectInfo(*bitmap, size, buffer);
  }
  if (kind == OBJ_PEN) {
    std::shared_ptr<PenObject> pen = FindPen(object);
    if (pen == nullptr) return 0;
    LOGPEN value{pen->hollow ? static_cast<UINT>(PS_NULL) : pen->style, POINT{pen->width, 0}, pen->color};
    return CopyOut(&value, sizeof value, size, buffer);
  }
  if (kind == OBJ_BRUSH) {
    std::shared_ptr<BrushObject> brush = FindBrush(object);
    if (brush == nullptr) return 0;
    LOGBRUSH value = LogBrushOf(*brush);
    return CopyOut(&value, sizeof value, size, buffer);
  }
  return 0;
}

}  // namespace

HBRUSH NewSolidBrush(COLORREF color, bool permanent) {
  auto brush = std::make_shared<BrushObject>();
  brush->color = color;
  return static_cast<HBRUSH>(GdiObjectTable::OfProcess().Add(OBJ_BRUSH, std::move(brush), permanent));
}

bool BrushColor(HBRUSH brush, COLORREF* color) {
  std::shared_ptr<BrushObject> object = FindBrush(brush);
  if (object == nullptr) return false;
  *color = object->color;
  return true;
}

std::shared_ptr<BrushObject> FindBrush(HGDIOBJ brush) { return Table().Find<BrushObject>(brush, OBJ_BRUSH); }

std::shared_ptr<PenObject> FindPen(HGDIOBJ pen) { return Table().Find<PenObject>(pen, OBJ_PEN); }

}  // namespace platform::win32::gdi32

namespace gdi32 = platform::win32::gdi32;
using gdi32::GdiObjectTable;

extern "C" {

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  GdiObjectTable& table = GdiObjectTable::OfProcess();
  DWORD kind = table.KindOf(object);
  if (kind == 0 || kind == OBJ_DC || kind == OBJ_MEMDC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(table.ContentLock());
  if (gdi32::IsSelectedInAnyDC(object)) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  table.Remove(object);
  return TRUE;
}

DWORD WINAPI GetObjectType(HGDIOBJ object) {
  DWORD kind = GdiObjectTable::OfProcess().KindOf(object);
  if (kind == 0) SetLastError(ERROR_INVALID_HANDLE);
  return kind;
}

INT WINAPI GetObjectW(HGDIOBJ object, INT size, LPVOID buffer) {
  DWORD kind = GdiObjectTable::OfProcess().KindOf(object);
  if (kind == OBJ_FONT) return gdi32::DescribeFont(static_cast<HFONT>(object), size, buffer);
  INT written = kind == 0 ? 0 : gdi32::ObjectInfo(object, kind, size, buffer);
  if (written == 0) SetLastError(kind == 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
  return written;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) { return gdi32::NewSolidBrush(color & 0x00FFFFFF); }

HBRUSH WINAPI CreateHatchBrush(INT hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto brush = std::make_shared<gdi32::BrushObject>();
  brush->color = color & 0x00FFFFFF;
  brush->hatch = hatch;
  return gdi32::AddBrush(std::move(brush));
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap) {
  std::shared_ptr<gdi32::BitmapObject> source = gdi32::FindBitmap(bitmap);
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto brush = std::make_shared<gdi32::BrushObject>();
  std::lock_guard<std::mutex> guard(GdiObjectTable::OfProcess().ContentLock());
  const gdi32::PixelSurface& pixels = source->surface;
  brush->patternWidth = pixels.width;
  brush->patternHeight = pixels.height;
  brush->patternMonochrome = source->monochrome;
  brush->pattern.reserve(static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height));
  for (LONG y = 0; y < pixels.height; ++y) {
    for (LONG x = 0; x < pixels.width; ++x) brush->pattern.push_back(pixels.Read(x, y));
  }
  return gdi32::AddBrush(std::move(brush));
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* brush) {
  if (brush == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(brush->lbColor);
    case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(static_cast<INT>(brush->lbHatch), brush->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HPEN WINAPI CreatePen(INT style, INT width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto pen = std::make_shared<gdi32::PenObject>();
  pen->style = static_cast<UINT>(style);
  pen->hollow = style == PS_NULL;
  pen->width = width < 1 ? 1 : width;
  pen->color = color & 0x00FFFFFF;
  return static_cast<HPEN>(GdiObjectTable::OfProcess().Add(OBJ_PEN, std::move(pen)));
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* pen) {
  if (pen == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(static_cast<INT>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}
}
