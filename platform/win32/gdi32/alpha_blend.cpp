#include "alpha_blend.h"

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"

namespace platform::win32::gdi32 {
namespace {

GdiObjectTable& Table() { return GdiObjectTable::OfProcess(); }

DWORD Scale(DWORD value, DWORD alpha) { return (value * alpha + 127) / 255; }

DWORD Channel(DWORD word, int channel) { return (word >> (channel * 8)) & 0xFF; }

bool SourceInside(const PixelSurface& surface, const BlitGeometry& geometry) {
  return geometry.src.left >= 0 && geometry.src.top >= 0 && geometry.src.right <= surface.width &&
         geometry.src.bottom <= surface.height;
}

void BlendRows(const RasterTarget& target, const BlitSource& source, const BlitMapping& mapping, BLENDFUNCTION blend) {
  bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
  ForEachSameSizeRow(target, mapping, source.surface, [&](LONG x, LONG y, LONG count, LONG sx, LONG sy) {
    auto* to = reinterpret_cast<DWORD*>(target.view.surface.At(x + target.view.offset.x, y + target.view.offset.y));
    const auto* from = reinterpret_cast<const DWORD*>(source.surface.At(sx, sy));
    for (LONG i = 0; i < count; ++i) to[i] = BlendPixel(from[i], to[i], blend.SourceConstantAlpha, perPixel);
  });
}

BOOL Blend(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sx, INT sy, INT sw, INT sh, BLENDFUNCTION blend) {
  if (width < 0 || height < 0 || sw < 0 || sh < 0 || blend.BlendOp != AC_SRC_OVER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<DeviceContext> target = FindDC(dest);
  std::shared_ptr<DeviceContext> from = FindDC(source);
  if (target == nullptr || from == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(Table().ContentLock());
  BlitSource pixels;
  POINT offset{};
  if (!SourceOfDC(*from, &pixels, &offset)) return FALSE;
  POINT sourceOrigin = LogicalToDevice(*from, POINT{sx, sy});
  BlitGeometry geometry;
  INT mode = target->state.stretchMode == HALFTONE ? HALFTONE : COLORONCOLOR;
  if (!MakeGeometry(LogicalToDevice(*target, POINT{x, y}), width, height,
                    POINT{sourceOrigin.x + offset.x, sourceOrigin.y + offset.y}, sw, sh, mode, &geometry)) {
    return TRUE;
  }
  bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
  if (!SourceInside(pixels.surface, geometry) || (perPixel && pixels.surface.bitsPerPixel != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RasterTarget raster;
  if (!OpenTarget(*target, &raster)) return TRUE;
  std::vector<BYTE> storage;
  BlitSource read = SnapshotIfShared(raster, pixels, &geometry, &storage);
  BlitMapping mapping(geometry, read);
  if (mapping.SameSize() && read.surface.bitsPerPixel == 32 && raster.view.surface.bitsPerPixel == 32 && !raster.monochrome) {
    BlendRows(raster, read, mapping, blend);
    return TRUE;
  }
  ForEachMappedPixel(raster, mapping, [&](LONG px, LONG py, DWORD word) {
    raster.Write(px, py, BlendPixel(word, raster.Read(px, py), blend.SourceConstantAlpha, perPixel));
  });
  return TRUE;
}

}  // namespace

DWORD BlendPixel(DWORD source, DWORD dest, BYTE constantAlpha, bool perPixelAlpha) {
  DWORD result = 0;
  if (!perPixelAlpha) {
    for (int c = 0; c < 4; ++c) {
      DWORD value = Scale(Channel(source, c), constantAlpha) + Scale(Channel(dest, c), 255u - constantAlpha);
      result |= std::min<DWORD>(value, 255) << (c * 8);
    }
    return result;
  }
  DWORD sourceAlpha = Scale(Channel(source, 3), constantAlpha);
  for (int c = 0; c < 4; ++c) {
    DWORD value = Scale(Channel(source, c), constantAlpha) + Scale(Channel(dest, c), 255u - sourceAlpha);
    result |= std::min<DWORD>(value, 255) << (c * 8);
  }
  return result;
}

}  // namespace platform::win32::gdi32

extern "C" {

BOOL AlphaBlend(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY, INT sourceWidth,
                INT sourceHeight, BLENDFUNCTION blend) {
  return platform::win32::gdi32::Blend(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, blend);
}
}
