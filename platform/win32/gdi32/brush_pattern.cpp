#include "brush_pattern.h"

#include "gdi_objects.h"
#include "raster_target.h"
#include "text_output.h"

namespace platform::win32::gdi32 {
namespace {

constexpr LONG kHatchSize = 8;

bool HatchLineAt(INT hatch, LONG x, LONG y) {
  bool horizontal = y == kHatchSize - 1;
  bool vertical = x == kHatchSize - 1;
  bool forward = x == y;
  bool backward = x + y == kHatchSize - 1;
  switch (hatch) {
    case HS_HORIZONTAL: return horizontal;
    case HS_VERTICAL: return vertical;
    case HS_FDIAGONAL: return forward;
    case HS_BDIAGONAL: return backward;
    case HS_CROSS: return horizontal || vertical;
    default: return forward || backward;
  }
}

}  // namespace

bool BrushPattern::Of(HGDIOBJ brush, const DeviceContext& dc, BrushPattern* out) {
  std::shared_ptr<BrushObject> object = FindBrush(brush);
  if (object == nullptr) return false;
  *out = BrushPattern{};
  out->hollow_ = object->hollow;
  out->origin_ = dc.state.brushOrigin;
  DWORD background = WordOfColor(dc.state.backgroundColor);
  if (object->hatch >= 0) {
    out->width_ = out->height_ = kHatchSize;
    DWORD line = WordOfColor(object->color);
    bool transparent = dc.state.backgroundMode == TRANSPARENT;
    for (LONG y = 0; y < kHatchSize; ++y) {
      for (LONG x = 0; x < kHatchSize; ++x) {
        bool onLine = HatchLineAt(object->hatch, x, y);
        out->tile_.push_back(onLine ? line : background);
        if (transparent) out->gaps_.push_back(!onLine);
      }
    }
  } else if (!object->pattern.empty()) {
    out->width_ = object->patternWidth;
    out->height_ = object->patternHeight;
    out->tile_ = object->pattern;
    if (object->patternMonochrome) {
      DWORD text = WordOfColor(dc.state.textColor);
      for (DWORD& word : out->tile_) word = (word & 0x00FFFFFF) != 0 ? background : text;
    }
  } else {
    out->solid_ = WordOfColor(object->color);
  }
  return true;
}

}  // namespace platform::win32::gdi32
