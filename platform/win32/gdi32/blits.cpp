#include "blits.h"

#include <cstring>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "bitmap_objects.h"

namespace platform::win32::gdi32 {
namespace {

// How source words become destination words between monochrome and colour.
struct SourceConversion {
  enum class Kind { None, MonoToColour, ColourToMono } kind = Kind::None;
  DWORD black = 0;  // MonoToColour: the words of black and white
  DWORD white = 0;
  DWORD key = 0;    // ColourToMono: the colour that becomes white

  DWORD Apply(DWORD word) const {
    switch (kind) {
      case Kind::MonoToColour: return (word & 0x00FFFFFF) != 0 ? white : black;
      case Kind::ColourToMono: return (word & 0x00FFFFFF) == key ? kMonoWhite : kMonoBlack;
      default: return word;
    }
  }
};

SourceConversion ConversionFor(const RasterTarget& target, const BlitSource& source) {
  SourceConversion conversion;
  if (source.monochrome && !target.monochrome) {
    conversion.kind = SourceConversion::Kind::MonoToColour;
    conversion.black = WordOfColor(target.dc->state.textColor);
    conversion.white = WordOfColor(target.dc->state.backgroundColor);
  } else if (!source.monochrome && target.monochrome) {
    conversion.kind = SourceConversion::Kind::ColourToMono;
    conversion.key = source.backgroundWord;
  }
  return conversion;
}

bool CopiesRows(const RasterTarget& target, const BlitSource& source, const BlitMapping& mapping, BYTE table) {
  return table == Rop3Table(SRCCOPY) && mapping.SameSize() && !target.monochrome && !source.monochrome &&
         target.view.surface.bitsPerPixel == source.surface.bitsPerPixel;
}

void CopyRows(const RasterTarget& target, const BlitSource& source, const BlitMapping& mapping) {
  size_t bytesPerPixel = source.surface.bitsPerPixel / 8u;
  ForEachSameSizeRow(target, mapping, source.surface, [&](LONG x, LONG y, LONG count, LONG sx, LONG sy) {
    std::memmove(target.AddressOf(x, y), source.surface.At(sx, sy),
                 static_cast<size_t>(count) * bytesPerPixel);
  });
}

DWORD PatternWord(const RasterTarget& target, const BrushPattern* pattern, LONG x, LONG y) {
  if (pattern == nullptr) return 0;
  DWORD word = pattern->At(x, y);
  return target.monochrome ? RasterTarget::MonochromeWord(word) : word;
}

// The pixel written: 24 bits mixed; a copy keeps the source's alpha, any other mix leaves 0.
DWORD Mixed(BYTE table, DWORD p, DWORD s, DWORD d) {
  DWORD mixed = ApplyRop3(table, p, s, d);
  return table == Rop3Table(SRCCOPY) ? mixed : mixed & 0x00FFFFFF;
}

bool ResolveBrush(const DeviceContext& dc, BYTE table, BrushPattern* pattern, bool* drawsNothing) {
  *drawsNothing = false;
  if (!UsesPattern(table)) return true;
  if (!BrushPattern::Of(dc.state.brush, dc, pattern)) return false;
  *drawsNothing = pattern->Hollow();
  return true;
}

// The common body of BitBlt and StretchBlt.
BOOL Stretch(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sx, INT sy, INT sw, INT sh, DWORD rop) {
  BYTE table = Rop3Table(rop);
  std::shared_ptr<DeviceContext> target = FindDC(dest);
  std::shared_ptr<DeviceContext> from = UsesSource(table) ? FindDC(source) : nullptr;
  if (target == nullptr || (UsesSource(table) && from == nullptr)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(Table().ContentLock());
  RasterTarget raster;
  if (!OpenTarget(*target, &raster)) return TRUE;
  BrushPattern pattern;
  bool drawsNothing = false;
  if (!ResolveBrush(*target, table, &pattern, &drawsNothing)) return FALSE;
  if (drawsNothing) return TRUE;
  POINT origin = LogicalToDevice(*target, POINT{x, y});
  BlitSource pixels;
  POINT sourceOrigin{sx, sy};
  if (from != nullptr) {
    if (!SourceOfDC(*from, POINT{sx, sy}, &pixels, &sourceOrigin)) return FALSE;
  } else {
    sw = width;
    sh = height;
  }
  BlitGeometry geometry;
  if (!MakeGeometry(origin, width, height, sourceOrigin, sw, sh, target->state.stretchMode, &geometry)) return TRUE;
  DrawBlit(raster, from != nullptr ? &pixels : nullptr, geometry, table, UsesPattern(table) ? &pattern : nullptr);
  return TRUE;
}

}  // namespace

bool SourceOfDC(const DeviceContext& dc, POINT at, BlitSource* source, POINT* onSurface) {
  SurfaceView view;
  if (!SurfaceOfDC(dc, &view)) return false;
  source->surface = view.surface;
  source->monochrome = IsMonochromeDC(dc);
  source->backgroundWord = WordOfColor(dc.state.backgroundColor);
  POINT device = LogicalToDevice(dc, at);
  *onSurface = POINT{device.x + view.offset.x, device.y + view.offset.y};
  return true;
}

void DrawBlit(const RasterTarget& target, const BlitSource* source, BlitGeometry geometry, BYTE table,
              const BrushPattern* pattern) {
  if (source == nullptr) {
    RECT rect = geometry.dest;
    if (pattern != nullptr) return FillWithPattern(target, rect, *pattern, table);
    target.ForEachPiece(rect, [&](const RECT& piece) {
      for (LONG y = piece.top; y < piece.bottom; ++y) {
        for (LONG x = piece.left; x < piece.right; ++x) target.Write(x, y, Mixed(table, 0, 0, target.Read(x, y)));
      }
    });
    return;
  }
  std::vector<BYTE> storage;
  BlitSource pixels = SnapshotIfShared(target, *source, &geometry, &storage);
  BlitMapping mapping(geometry, pixels);
  if (CopiesRows(target, pixels, mapping, table)) return CopyRows(target, pixels, mapping);
  SourceConversion conversion = ConversionFor(target, pixels);
  ForEachMappedPixel(target, mapping, [&](LONG x, LONG y, DWORD word) {
    if (pattern != nullptr && !pattern->Covers(x, y)) return;
    target.Write(x, y, Mixed(table, PatternWord(target, pattern, x, y), conversion.Apply(word), target.Read(x, y)));
  });
}

void FillWithPattern(const RasterTarget& target, const RECT& rect, const BrushPattern& pattern, BYTE table) {
  bool solidCopy = pattern.Solid() && table == Rop3Table(PATCOPY) && !target.monochrome &&
                   target.view.surface.bitsPerPixel == 32;
  target.ForEachPiece(rect, [&](const RECT& piece) {
    for (LONG y = piece.top; y < piece.bottom; ++y) {
      if (solidCopy) {
        auto* row = reinterpret_cast<DWORD*>(target.AddressOf(piece.left, y));
        std::fill(row, row + (piece.right - piece.left), pattern.At(0, 0));
        continue;
      }
      for (LONG x = piece.left; x < piece.right; ++x) {
        if (!pattern.Covers(x, y)) continue;
        target.Write(x, y, Mixed(table, PatternWord(target, &pattern, x, y), 0, target.Read(x, y)));
      }
    }
  });
}

}  // namespace platform::win32::gdi32

namespace gdi32 = platform::win32::gdi32;

extern "C" {

BOOL WINAPI BitBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY, DWORD rop) {
  return gdi32::Stretch(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

BOOL WINAPI StretchBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY, INT sourceWidth,
                INT sourceHeight, DWORD rop) {
  return gdi32::Stretch(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, rop);
}

BOOL WINAPI PatBlt(HDC dc, INT x, INT y, INT width, INT height, DWORD rop) {
  if (gdi32::UsesSource(gdi32::Rop3Table(rop))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return gdi32::Stretch(dc, x, y, width, height, nullptr, 0, 0, width, height, rop);
}

BOOL WINAPI TransparentBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY,
                    INT sourceWidth, INT sourceHeight, UINT transparent) {
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<gdi32::DeviceContext> target = gdi32::FindDC(dest);
  std::shared_ptr<gdi32::DeviceContext> from = gdi32::FindDC(source);
  if (target == nullptr || from == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(gdi32::Table().ContentLock());
  gdi32::RasterTarget raster;
  if (!gdi32::OpenTarget(*target, &raster)) return TRUE;
  gdi32::BlitSource pixels;
  POINT sourceOrigin{};
  if (!gdi32::SourceOfDC(*from, POINT{sourceX, sourceY}, &pixels, &sourceOrigin)) return FALSE;
  gdi32::BlitGeometry geometry;
  gdi32::MakeGeometry(gdi32::LogicalToDevice(*target, POINT{x, y}), width, height, sourceOrigin, sourceWidth, sourceHeight,
                      COLORONCOLOR, &geometry);
  std::vector<BYTE> storage;
  gdi32::BlitSource read = gdi32::SnapshotIfShared(raster, pixels, &geometry, &storage);
  gdi32::BlitMapping mapping(geometry, read);
  DWORD key = gdi32::WordOfColor(transparent & 0x00FFFFFF);
  gdi32::SourceConversion conversion = gdi32::ConversionFor(raster, read);
  gdi32::ForEachMappedPixel(raster, mapping, [&](LONG px, LONG py, DWORD word) {
    if ((word & 0x00FFFFFF) != key) raster.Write(px, py, conversion.Apply(word));
  });
  return TRUE;
}
}
