#include "glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace platform::win32::gdi32 {
namespace {

// A cell height for height 0, and the largest em height drawn (larger heights draw at this one,
// so that no request makes a glyph bitmap of unbounded size).
constexpr LONG kDefaultCellHeight = 16;
constexpr double kLargestEm = 1024.0;

std::mutex& FreeTypeLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) return static_cast<FT_Library>(nullptr);
    return made;
  }();
  return library;
}

// A face's design measures, in font units.
struct DesignMeasures {
  double unitsPerEm = 2048;
  double winAscent = 0;
  double winDescent = 0;
  double lineGap = 0;
  double hheaExtent = 0;  // hhea ascender less descender
  double averageWidth = 0;
  double strikeoutPosition = 0;
  double strikeoutSize = 0;
};

DesignMeasures MeasuresOf(FT_Face face) {
  DesignMeasures m;
  m.unitsPerEm = face->units_per_EM != 0 ? face->units_per_EM : 2048;
  m.winAscent = face->ascender;
  m.winDescent = -face->descender;
  m.hheaExtent = face->ascender - face->descender;
  m.lineGap = face->height - m.hheaExtent;
  m.averageWidth = (face->bbox.xMax - face->bbox.xMin) / 2.0;
  m.strikeoutPosition = m.unitsPerEm / 4;
  m.strikeoutSize = face->underline_thickness;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 != nullptr && os2->version != 0xFFFF) {
    m.winAscent = os2->usWinAscent;
    m.winDescent = os2->usWinDescent;
    m.averageWidth = os2->xAvgCharWidth;
    m.strikeoutPosition = os2->yStrikeoutPosition;
    m.strikeoutSize = os2->yStrikeoutSize;
  }
  if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA)); hhea != nullptr) {
    m.hheaExtent = hhea->Ascender - hhea->Descender;
    m.lineGap = hhea->Line_Gap;
  }
  if (m.winAscent + m.winDescent <= 0) m.winAscent = m.unitsPerEm;
  return m;
}

LONG Whole(double value) { return static_cast<LONG>(std::lround(value)); }

// The em in pixels (its height, and its width: the same unless the glyphs are stretched or
// narrowed) and the cell's ascent and descent.
struct EmAndCell {
  double em = 0;
  double emWidth = 0;
  LONG ascent = 0;
  LONG descent = 0;
};

// For a GDI height: a cell height splits between ascent and descent as the design does, so the
// cell is exactly that height.
EmAndCell EmAndCellOfHeight(const DesignMeasures& m, LONG height) {
  double designCell = m.winAscent + m.winDescent;
  EmAndCell size;
  if (height < 0) {
    size.em = std::min(-static_cast<double>(height), kLargestEm);
    size.ascent = Whole(m.winAscent * size.em / m.unitsPerEm);
    size.descent = Whole(m.winDescent * size.em / m.unitsPerEm);
    return size;
  }
  double cell = height == 0 ? kDefaultCellHeight : std::min(static_cast<double>(height), kLargestEm * designCell / m.unitsPerEm);
  size.em = cell * m.unitsPerEm / designCell;
  size.ascent = Whole(cell * m.winAscent / designCell);
  size.descent = Whole(cell) - size.ascent;
  return size;
}

// A width other than 0 asks for that average character width: the em's width is made to give it.
EmAndCell EmAndCellOf(const DesignMeasures& m, LONG height, LONG width) {
  EmAndCell size = EmAndCellOfHeight(m, height);
  size.emWidth = size.em;
  if (width != 0 && m.averageWidth > 0) {
    size.emWidth = std::min(std::abs(static_cast<double>(width)) * m.unitsPerEm / m.averageWidth, kLargestEm);
  }
  return size;
}

FaceMetrics MetricsOf(FT_Face face, const DesignMeasures& m, const EmAndCell& size) {
  double scale = size.em / m.unitsPerEm;
  double widthScale = size.emWidth / m.unitsPerEm;
  FaceMetrics metrics;
  metrics.ascent = size.ascent;
  metrics.descent = size.descent;
  metrics.height = size.ascent + size.descent;
  metrics.internalLeading = std::max<LONG>(0, metrics.height - Whole(size.em));
  metrics.externalLeading = std::max<LONG>(0, Whole((m.lineGap - (m.winAscent + m.winDescent - m.hheaExtent)) * scale));
  metrics.averageWidth = std::max<LONG>(1, Whole(m.averageWidth * widthScale));
  metrics.maxWidth = std::max<LONG>(1, Whole((face->bbox.xMax - face->bbox.xMin) * widthScale));
  metrics.lineThickness = std::max<LONG>(1, Whole(face->underline_thickness * scale));
  metrics.underlineOffset = std::max<LONG>(1, Whole(-face->underline_position * scale - metrics.lineThickness / 2.0));
  metrics.strikeoutOffset = std::max<LONG>(1, Whole(m.strikeoutPosition * scale));
  metrics.fixedPitch = FT_IS_FIXED_WIDTH(face);
  return metrics;
}

Glyph Rendered(FT_GlyphSlot slot) {
  Glyph glyph;
  glyph.advance = static_cast<LONG>((slot->advance.x + 32) >> 6);
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr) return glyph;
  glyph.width = static_cast<LONG>(bitmap.width);
  glyph.rows = static_cast<LONG>(bitmap.rows);
  glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows));
  for (LONG row = 0; row < glyph.rows; ++row) {
    const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    std::copy(source, source + glyph.width, glyph.coverage.begin() + static_cast<std::ptrdiff_t>(row) * glyph.width);
  }
  return glyph;
}

class FreeTypeSizedFace final : public SizedFace {
 public:
  FreeTypeSizedFace(FT_Face face, FT_Size size, const FaceMetrics& metrics) : face_(face), size_(size), metrics_(metrics) {}

  const FaceMetrics& Metrics() const override { return metrics_; }

  const Glyph& GlyphOf(char32_t codePoint) const override {
    std::lock_guard<std::mutex> guard(FreeTypeLock());
    auto found = glyphs_.find(codePoint);
    if (found != glyphs_.end()) return *found->second;
    auto glyph = std::make_unique<Glyph>();
    FT_Activate_Size(size_);
    if (FT_Load_Char(face_, codePoint, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) *glyph = Rendered(face_->glyph);
    return *glyphs_.emplace(codePoint, std::move(glyph)).first->second;
  }

 private:
  FT_Face face_;
  FT_Size size_;
  FaceMetrics metrics_;
  mutable std::unordered_map<char32_t, std::unique_ptr<Glyph>> glyphs_;
};

// Faces by file, opened once; null when a file is no font.
FT_Face FaceOfFile(const std::string& file) {
  static auto* faces = new std::map<std::string, FT_Face>;
  auto found = faces->find(file);
  if (found != faces->end()) return found->second;
  FT_Face face = nullptr;
  if (Library() == nullptr || FT_New_Face(Library(), file.c_str(), 0, &face) != 0) face = nullptr;
  faces->emplace(file, face);
  return face;
}

std::shared_ptr<const SizedFace> NewSizedFace(FT_Face face, LONG height, LONG width) {
  DesignMeasures measures = MeasuresOf(face);
  EmAndCell size = EmAndCellOf(measures, height, width);
  FT_Size ftSize = nullptr;
  if (FT_New_Size(face, &ftSize) != 0) return nullptr;
  FT_Activate_Size(ftSize);
  auto em64 = static_cast<FT_F26Dot6>(std::max(1L, std::lround(size.em * 64)));
  auto emWidth64 = static_cast<FT_F26Dot6>(std::max(1L, std::lround(size.emWidth * 64)));
  if (FT_Set_Char_Size(face, emWidth64, em64, 72, 72) != 0) {
    FT_Done_Size(ftSize);
    return nullptr;
  }
  return std::make_shared<FreeTypeSizedFace>(face, ftSize, MetricsOf(face, measures, size));
}

}  // namespace

std::shared_ptr<const SizedFace> SizedFaceOf(const std::string& file, LONG height, LONG width) {
  static auto* sized = new std::map<std::tuple<std::string, LONG, LONG>, std::shared_ptr<const SizedFace>>;
  std::lock_guard<std::mutex> guard(FreeTypeLock());
  // Heights beyond what is drawn share one size, so that no run of requests grows the cache.
  height = std::clamp<LONG>(height, -static_cast<LONG>(kLargestEm), 2 * static_cast<LONG>(kLargestEm));
  width = std::clamp<LONG>(width, -static_cast<LONG>(kLargestEm), static_cast<LONG>(kLargestEm));
  auto key = std::make_tuple(file, height, width);
  auto found = sized->find(key);
  if (found != sized->end()) return found->second;
  FT_Face face = FaceOfFile(file);
  std::shared_ptr<const SizedFace> made = face != nullptr ? NewSizedFace(face, height, width) : nullptr;
  if (made != nullptr) sized->emplace(key, made);
  return made;
}

}  // namespace platform::win32::gdi32
