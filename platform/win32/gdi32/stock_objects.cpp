#include "stock_objects.h"

#include <array>

#include "font_objects.h"
#include "gdi_objects.h"

namespace platform::win32::gdi32 {
namespace {

constexpr INT kStockObjectCount = 20;
constexpr INT kUnusedIndex = 9;

std::shared_ptr<GdiObject> Brush(COLORREF color, bool hollow = false) {
  auto brush = std::make_shared<BrushObject>();
  brush->color = color;
  brush->hollow = hollow;
  return brush;
}

std::shared_ptr<GdiObject> Pen(COLORREF color, bool hollow = false) {
  auto pen = std::make_shared<PenObject>();
  pen->color = color;
  pen->hollow = hollow;
  return pen;
}

struct StockEntry {
  DWORD kind;
  std::shared_ptr<GdiObject> object;
};

StockEntry StockEntryOf(INT i) {
  switch (i) {
    case WHITE_BRUSH: return {OBJ_BRUSH, Brush(RGB(255, 255, 255))};
    case LTGRAY_BRUSH: return {OBJ_BRUSH, Brush(RGB(192, 192, 192))};
    case GRAY_BRUSH: return {OBJ_BRUSH, Brush(RGB(128, 128, 128))};
    case DKGRAY_BRUSH: return {OBJ_BRUSH, Brush(RGB(64, 64, 64))};
    case BLACK_BRUSH: return {OBJ_BRUSH, Brush(RGB(0, 0, 0))};
    case NULL_BRUSH: return {OBJ_BRUSH, Brush(0, true)};
    case WHITE_PEN: return {OBJ_PEN, Pen(RGB(255, 255, 255))};
    case BLACK_PEN: return {OBJ_PEN, Pen(RGB(0, 0, 0))};
    case NULL_PEN: return {OBJ_PEN, Pen(0, true)};
    case DEFAULT_PALETTE: return {OBJ_PAL, std::make_shared<PaletteObject>()};
    case DC_BRUSH: return {OBJ_BRUSH, Brush(RGB(255, 255, 255))};
    case DC_PEN: return {OBJ_PEN, Pen(RGB(0, 0, 0))};
    default: return {OBJ_FONT, NewStockFont(i)};
  }
}

// Entered in the table once, at the first use.
const std::array<HGDIOBJ, kStockObjectCount>& StockHandles() {
  static const std::array<HGDIOBJ, kStockObjectCount> handles = [] {
    std::array<HGDIOBJ, kStockObjectCount> made{};
    for (INT i = 0; i < kStockObjectCount; ++i) {
      if (i == kUnusedIndex) continue;
      StockEntry entry = StockEntryOf(i);
      made[static_cast<size_t>(i)] = GdiObjectTable::OfProcess().Add(entry.kind, std::move(entry.object), true);
    }
    return made;
  }();
  return handles;
}

}  // namespace
}  // namespace platform::win32::gdi32

extern "C" HGDIOBJ WINAPI GetStockObject(INT i) {
  if (i < 0 || i >= platform::win32::gdi32::kStockObjectCount) return nullptr;
  return platform::win32::gdi32::StockHandles()[static_cast<size_t>(i)];
}
