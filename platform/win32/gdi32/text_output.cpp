#include "text_output.h"

#include <algorithm>
#include <utility>
#include <string_view>
#include <vector>

#include "raster_target.h"
#include "text_metrics.h"

namespace platform::win32::gdi32 {
namespace {

// Where text output may paint: a surface, where device coordinates land on it, and the region
// (device coordinates) painting is kept within.
struct Canvas {
  PixelSurface surface;
  POINT offset{0, 0};
  RectRegion area;
};

bool CanvasOf(const DeviceContext& dc, Canvas* canvas) {
  SurfaceView view;
  if (!SurfaceOfDC(dc, &view)) return false;
  canvas->surface = view.surface;
  canvas->offset = view.offset;
  RECT onSurface{-view.offset.x, -view.offset.y, view.surface.width - view.offset.x, view.surface.height - view.offset.y};
  canvas->area = RectRegion::Combine(dc.Drawable(), RectRegion(onSurface), RectRegion::Operation::And);
  return true;
}

bool Intersect(const RECT& a, const RECT& b, RECT* out) {
  *out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return out->left < out->right && out->top < out->bottom;
}

BYTE Mixed(DWORD below, DWORD above, int shift, DWORD coverage) {
  DWORD b = below >> shift & 0xFF;
  DWORD a = above >> shift & 0xFF;
  return static_cast<BYTE>((b * (255 - coverage) + a * coverage + 127) / 255);
}

// `argb` over the pixel at device (x, y) with `coverage` (0 ... 255).
void Blend(const Canvas& canvas, LONG x, LONG y, DWORD argb, DWORD coverage) {
  LONG sx = x + canvas.offset.x;
  LONG sy = y + canvas.offset.y;
  if (coverage == 255) {
    canvas.surface.Write(sx, sy, argb);
    return;
  }
  DWORD below = canvas.surface.Read(sx, sy);
  DWORD mixed = static_cast<DWORD>(Mixed(below, argb, 24, coverage)) << 24 | static_cast<DWORD>(Mixed(below, argb, 16, coverage)) << 16 |
                static_cast<DWORD>(Mixed(below, argb, 8, coverage)) << 8 | Mixed(below, argb, 0, coverage);
  canvas.surface.Write(sx, sy, mixed);
}

void Fill(const Canvas& canvas, const RECT& rect, DWORD argb) {
  for (const RECT& part : canvas.area.Rects()) {
    RECT painted;
    if (!Intersect(part, rect, &painted)) continue;
    for (LONG y = painted.top; y < painted.bottom; ++y) {
      for (LONG x = painted.left; x < painted.right; ++x) Blend(canvas, x, y, argb, 255);
    }
  }
}

// The glyph with its bitmap's top-left corner at device (left, top).
void DrawGlyph(const Canvas& canvas, const Glyph& glyph, LONG left, LONG top, DWORD argb) {
  RECT box{left, top, left + glyph.width, top + glyph.rows};
  for (const RECT& part : canvas.area.Rects()) {
    RECT painted;
    if (!Intersect(part, box, &painted)) continue;
    for (LONG y = painted.top; y < painted.bottom; ++y) {
      const BYTE* row = glyph.coverage.data() + static_cast<std::ptrdiff_t>(y - top) * glyph.width;
      for (LONG x = painted.left; x < painted.right; ++x) {
        BYTE coverage = row[x - left];
        if (coverage != 0) Blend(canvas, x, y, argb, coverage);
      }
    }
  }
}

// The text's place on the device: its left end, its baseline and its width.
struct TextPlacement {
  LONG left = 0;
  LONG baseline = 0;
  LONG width = 0;
};

TextPlacement PlacementOf(POINT reference, UINT align, const FaceMetrics& metrics, LONG width) {
  TextPlacement placement{reference.x, reference.y, width};
  if ((align & TA_CENTER) == TA_CENTER) placement.left -= width / 2;
  else if ((align & TA_RIGHT) != 0) placement.left -= width;
  if ((align & TA_BASELINE) == TA_BASELINE) return placement;
  if ((align & TA_BOTTOM) != 0) placement.baseline -= metrics.descent;
  else placement.baseline += metrics.ascent;
  return placement;
}

std::vector<LaidOutUnit> UnitsOf(const RealizedFont& font, std::u16string_view text, const INT* dx, LONG extra) {
  std::vector<LaidOutUnit> units = LayOutText(*font.face, text, extra);
  if (dx != nullptr) {
    for (size_t i = 0; i < units.size(); ++i) units[i].advance = ClampedCoordinate(dx[i]);
  }
  return units;
}

void DrawLines(const Canvas& canvas, const RealizedFont& font, const TextPlacement& at, DWORD argb) {
  const FaceMetrics& m = font.face->Metrics();
  if (font.logfont.lfUnderline != 0) {
    LONG top = at.baseline + m.underlineOffset;
    Fill(canvas, RECT{at.left, top, at.left + at.width, top + m.lineThickness}, argb);
  }
  if (font.logfont.lfStrikeOut != 0) {
    LONG top = at.baseline - m.strikeoutOffset;
    Fill(canvas, RECT{at.left, top, at.left + at.width, top + m.lineThickness}, argb);
  }
}

BOOL PaintText(DeviceContext& dc, POINT reference, UINT options, const RECT* rect, std::u16string_view text, const INT* dx) {
  Canvas canvas;
  if (!CanvasOf(dc, &canvas)) return TRUE;  // a DC that draws nowhere draws nothing, and that is no failure
  RealizedFont font = FontOfDC(dc);
  if (font.face == nullptr) return FALSE;  // no font file could be read
  const FaceMetrics& metrics = font.face->Metrics();
  if ((options & ETO_OPAQUE) != 0 && rect != nullptr) Fill(canvas, LogicalRectToDevice(dc, *rect), WordOfColor(dc.state.backgroundColor));
  if ((options & ETO_CLIPPED) != 0 && rect != nullptr) canvas.area.Intersect(RectRegion(LogicalRectToDevice(dc, *rect)));
  if (text.empty()) return TRUE;

  std::vector<LaidOutUnit> units = UnitsOf(font, text, dx, dc.state.characterExtra);
  int64_t sum = 0;
  for (const LaidOutUnit& unit : units) sum += unit.advance;
  LONG width = ClampedCoordinate(sum);
  POINT device = LogicalToDevice(dc, POINT{ClampedCoordinate(reference.x), ClampedCoordinate(reference.y)});
  TextPlacement at = PlacementOf(device, dc.state.textAlign, metrics, width);
  if (dc.state.backgroundMode == OPAQUE) {
    Fill(canvas, RECT{at.left, at.baseline - metrics.ascent, at.left + width, at.baseline + metrics.descent},
         WordOfColor(dc.state.backgroundColor));
  }
  DWORD argb = WordOfColor(dc.state.textColor);
  int64_t pen = at.left;
  for (const LaidOutUnit& unit : units) {
    if (unit.codePoint != 0 && pen > -kCoordinateLimit && pen < kCoordinateLimit) {
      const Glyph& glyph = font.face->GlyphOf(unit.codePoint);
      DrawGlyph(canvas, glyph, static_cast<LONG>(pen) + glyph.left, at.baseline - glyph.top, argb);
    }
    pen += unit.advance;
  }
  DrawLines(canvas, font, at, argb);
  return TRUE;
}

}  // namespace
}  // namespace platform::win32::gdi32

namespace gdi32 = platform::win32::gdi32;

extern "C" {

INT WINAPI SetBkMode(HDC dc, INT mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return gdi32::WithDeviceContext(dc, 0, [mode](gdi32::DeviceContext& object) { return std::exchange(object.state.backgroundMode, mode); });
}

INT WINAPI GetBkMode(HDC dc) {
  return gdi32::WithDeviceContext(dc, 0, [](gdi32::DeviceContext& object) { return object.state.backgroundMode; });
}

UINT WINAPI SetTextAlign(HDC dc, UINT align) {
  return gdi32::WithDeviceContext(dc, GDI_ERROR, [align](gdi32::DeviceContext& object) { return std::exchange(object.state.textAlign, align); });
}

UINT WINAPI GetTextAlign(HDC dc) {
  return gdi32::WithDeviceContext(dc, GDI_ERROR, [](gdi32::DeviceContext& object) { return object.state.textAlign; });
}

BOOL WINAPI TextOutW(HDC dc, INT x, INT y, LPCWSTR text, INT count) {
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL WINAPI ExtTextOutW(HDC dc, INT x, INT y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
  if (count > 0 && text == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string_view view = count > 0 ? std::u16string_view(text, count) : std::u16string_view();
  return gdi32::WithDeviceContext(dc, FALSE, [&](gdi32::DeviceContext& object) {
    return gdi32::PaintText(object, POINT{x, y}, options, rect, view, dx);
  });
}
}
