#include "compositor.h"

#include <algorithm>
#include <cstring>

namespace platform::win32::user32 {
namespace {

using gdi32::PixelSurface;

// The classic arrow: B black, W white, anything else transparent; its tip is the hot spot.
constexpr const char* kArrow[] = {
    "B...........", "BB..........", "BWB.........", "BWWB........", "BWWWB.......", "BWWWWB......",
    "BWWWWWB.....", "BWWWWWWB....", "BWWWWWWWB...", "BWWWWWWWWB..", "BWWWWWWWWWB.", "BWWWWWWBBBBB",
    "BWWWBWWB....", "BWWBBWWB....", "BWB..BWWB...", "BB...BWWB...", "B.....BWWB..", "......BWWB..",
    ".......BB...",
};
constexpr LONG kArrowWidth = 12;
constexpr LONG kArrowHeight = sizeof kArrow / sizeof kArrow[0];

inline DWORD Div255(DWORD value) { return (value + 127) / 255; }

// The part of a layer on the target: columns [left, right) and rows [top, bottom) of the screen.
struct Span {
  LONG left, top, right, bottom;
  bool Empty() const { return left >= right || top >= bottom; }
};

Span Clipped(const PixelSurface& source, POINT at, SIZE screen) {
  return Span{std::max<LONG>(at.x, 0), std::max<LONG>(at.y, 0), std::min<LONG>(at.x + source.width, screen.cx),
              std::min<LONG>(at.y + source.height, screen.cy)};
}

void FillBackground(const PixelSurface& target, SIZE screen, DWORD background) {
  const DWORD pixel = gdi32::PixelOfColor(background);
  auto* first = reinterpret_cast<DWORD*>(target.Row(0));
  std::fill(first, first + screen.cx, pixel);
  for (LONG y = 1; y < screen.cy; ++y) std::memcpy(target.Row(y), first, static_cast<size_t>(screen.cx) * 4);
}

// How one row of a layer lands on the screen's row.
enum class RowBlend { Copy, ConstantAlpha, PremultipliedAlpha };

struct LayerRule {
  RowBlend blend = RowBlend::Copy;
  BYTE alpha = 255;
  bool keyed = false;
  DWORD key = 0;  // the colour key as a pixel's 0x00RRGGBB
};

// False when the layer does not show at all.
bool RuleOf(const ScreenLayer& layer, LayerRule* rule) {
  *rule = LayerRule{};
  if (!layer.layered) return true;
  const USER_LAYERED& b = layer.blend;
  rule->key = gdi32::PixelOfColor(b.key) & 0x00FFFFFFu;
  switch (b.mode) {
    case UserLayeredAttributes:
      rule->keyed = (b.flags & LWA_COLORKEY) != 0;
      if ((b.flags & LWA_ALPHA) != 0) {
        rule->alpha = b.alpha;
        rule->blend = RowBlend::ConstantAlpha;
      }
      return true;
    case UserLayeredUpdated:
      if ((b.flags & ULW_OPAQUE) != 0) return true;
      rule->keyed = (b.flags & ULW_COLORKEY) != 0;
      if ((b.flags & ULW_ALPHA) != 0) {
        rule->alpha = b.alpha;
        rule->blend = b.perPixelAlpha != 0 ? RowBlend::PremultipliedAlpha : RowBlend::ConstantAlpha;
      }
      return true;
    default:
      return false;
  }
}

DWORD BlendConstant(DWORD source, DWORD destination, DWORD alpha) {
  DWORD out = destination & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    DWORD s = source >> shift & 0xFF, d = destination >> shift & 0xFF;
    out |= Div255(s * alpha + d * (255 - alpha)) << shift;
  }
  return out;
}

DWORD BlendPremultiplied(DWORD source, DWORD destination, DWORD constant) {
  const DWORD sourceAlpha = Div255((source >> 24) * constant);
  DWORD out = destination & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    DWORD s = Div255((source >> shift & 0xFF) * constant), d = destination >> shift & 0xFF;
    out |= std::min<DWORD>(255, s + Div255(d * (255 - sourceAlpha))) << shift;
  }
  return out;
}

void BlendRow(const DWORD* source, DWORD* destination, LONG count, const LayerRule& rule) {
  if (rule.blend == RowBlend::Copy && !rule.keyed) {
    std::memcpy(destination, source, static_cast<size_t>(count) * 4);
    return;
  }
  for (LONG i = 0; i < count; ++i) {
    const DWORD s = source[i];
    if (rule.keyed && (s & 0x00FFFFFFu) == rule.key) continue;
    switch (rule.blend) {
      case RowBlend::Copy: destination[i] = s; break;
      case RowBlend::ConstantAlpha: destination[i] = BlendConstant(s, destination[i], rule.alpha); break;
      case RowBlend::PremultipliedAlpha: destination[i] = BlendPremultiplied(s, destination[i], rule.alpha); break;
    }
  }
}

void ComposeLayer(ScreenLayer layer, POINT origin, SIZE screen, const PixelSurface& target) {
  if (layer.surface == nullptr) return;
  layer.at = POINT{layer.at.x - origin.x, layer.at.y - origin.y};
  const PixelSurface& source = layer.surface->Pixels();
  LayerRule rule;
  if (source.Empty() || !RuleOf(layer, &rule)) return;
  if (rule.blend == RowBlend::ConstantAlpha && rule.alpha == 0) return;
  const Span span = Clipped(source, layer.at, screen);
  if (span.Empty()) return;
  for (LONG y = span.top; y < span.bottom; ++y) {
    const auto* from = reinterpret_cast<const DWORD*>(source.At(span.left - layer.at.x, y - layer.at.y));
    auto* to = reinterpret_cast<DWORD*>(target.At(span.left, y));
    BlendRow(from, to, span.right - span.left, rule);
  }
}

void DrawPointer(POINT at, SIZE screen, const PixelSurface& target) {
  for (LONG y = 0; y < kArrowHeight; ++y) {
    for (LONG x = 0; x < kArrowWidth; ++x) {
      const DWORD pixel = PointerArrowPixel(x, y);
      const LONG sx = at.x + x, sy = at.y + y;
      if (pixel != 0 && sx >= 0 && sy >= 0 && sx < screen.cx && sy < screen.cy) target.Write(sx, sy, pixel);
    }
  }
}

}  // namespace

SIZE PointerArrowSize() { return SIZE{kArrowWidth, kArrowHeight}; }

DWORD PointerArrowPixel(LONG x, LONG y) {
  if (x < 0 || y < 0 || x >= kArrowWidth || y >= kArrowHeight) return 0;
  const char c = kArrow[y][x];
  return c == 'B' ? 0xFF000000u : c == 'W' ? 0xFFFFFFFFu : 0;
}

void ComposeScene(const ScreenScene& scene, const PixelSurface& target) {
  const SIZE screen{std::min(scene.screen.cx, target.width), std::min(scene.screen.cy, target.height)};
  if (target.Empty() || target.bitsPerPixel != 32 || screen.cx <= 0 || screen.cy <= 0) return;
  FillBackground(target, screen, scene.background);
  for (const ScreenLayer& layer : scene.bottomFirst) ComposeLayer(layer, scene.origin, screen, target);
  const POINT pointer{scene.pointer.x - scene.origin.x, scene.pointer.y - scene.origin.y};
  if (scene.pointerShown) DrawPointer(pointer, screen, target);
}

}  // namespace platform::win32::user32
