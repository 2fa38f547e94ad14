// Glyphs rendered by FreeType: each font file is opened once per process, each size of it once,
// and each glyph of a size is rendered once into anti-aliased grey coverage and kept. Sizes follow
// GDI's heights: a negative height is the em height in pixels, a positive one the cell height
// (ascent plus descent), 0 a default cell height; a width other than 0 stretches or narrows the
// glyphs to that average character width.
//
// One lock guards FreeType and the caches; what a lookup hands out never changes afterwards and
// lives as long as the process, so callers read it without the lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../../base/windows_types.h"

namespace platform::win32::gdi32 {

// A size's vertical and horizontal measures in whole pixels, as TEXTMETRICW reports them.
struct FaceMetrics {
  LONG ascent = 0;            // baseline to the cell's top
  LONG descent = 0;           // baseline to the cell's bottom
  LONG height = 0;            // ascent + descent
  LONG internalLeading = 0;   // height less the em height
  LONG externalLeading = 0;   // the family's recommended space between lines
  LONG averageWidth = 0;
  LONG maxWidth = 0;
  LONG underlineOffset = 0;   // baseline down to the underline's top
  LONG strikeoutOffset = 0;   // baseline up to the strikeout's top
  LONG lineThickness = 1;     // of the underline and the strikeout
  bool fixedPitch = false;
};

// One character's picture: coverage rows (0 nothing ... 255 covered) of width x rows, placed at
// (left, -top) from the pen position on the baseline; the pen then moves on by `advance`.
struct Glyph {
  LONG advance = 0;
  LONG left = 0;
  LONG top = 0;
  LONG width = 0;
  LONG rows = 0;
  std::vector<BYTE> coverage;
};

class SizedFace {
 public:
  virtual ~SizedFace() = default;
  virtual const FaceMetrics& Metrics() const = 0;
  // The glyph of a Unicode code point (the font's missing-glyph box when it has none).
  virtual const Glyph& GlyphOf(char32_t codePoint) const = 0;
};

// The face of `file` at GDI height `height` and width `width`; null when the file cannot be read
// as a font.
std::shared_ptr<const SizedFace> SizedFaceOf(const std::string& file, LONG height, LONG width);

}  // namespace platform::win32::gdi32
