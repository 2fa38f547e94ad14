#include "alpha_blend.h"

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"

namespace platform::win32::gdi32 {
namespace {

// v * alpha / 255 rounded to the nearest, for two channels at once (in bits 0-7 and 16-23):
// round(x / 255) is (x + 128 + ((x + 128) >> 8)) >> 8 for every product x of two bytes.
DWORD ScalePair(DWORD pair, DWORD alpha) {
  DWORD x = pair * alpha + 0x00800080u;
  return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

DWORD ScaleChannels(DWORD word, DWORD alpha) {
  return ScalePair(word & 0x00FF00FFu, alpha) | ScalePair((word >> 8) & 0x00FF00FFu, alpha) << 8;
}

// Channel by channel a + b, held at 255.
DWORD AddPair(DWORD a, DWORD b) {
  DWORD sum = a + b;  // each lane at most 510
  DWORD over = (sum >> 8) & 0x00010001u;
  return (sum | over * 0xFFu) & 0x00FF00FFu;
}

DWORD AddSaturated(DWORD a, DWORD b) {
  return AddPair(a & 0x00FF00FFu, b & 0x00FF00FFu) | AddPair((a >> 8) & 0x00FF00FFu, (b >> 8) & 0x00FF00FFu) << 8;
}

template <bool kPerPixel>
inline DWORD Blended(DWORD source, DWORD dest, DWORD constantAlpha) {
  DWORD scaled = constantAlpha == 255 ? source : ScaleChannels(source, constantAlpha);
  DWORD keep = 255u - (kPerPixel ? scaled >> 24 : constantAlpha);
  if (keep == 0) return scaled;
  return AddSaturated(scaled, keep == 255 ? dest : ScaleChannels(dest, keep));
}

template <bool kPerPixel>
void BlendRow(DWORD* to, const DWORD* from, LONG count, DWORD constantAlpha) {
  for (LONG i = 0; i < count; ++i) to[i] = Blended<kPerPixel>(from[i], to[i], constantAlpha);
}

bool SourceInside(const PixelSurface& surface, const BlitGeometry& geometry) {
  return geometry.src.left >= 0 && geometry.src.top >= 0 && geometry.src.right <= surface.width &&
         geometry.src.bottom <= surface.height;
}

void BlendRows(const RasterTarget& target, const BlitSource& source, const BlitMapping& mapping, BLENDFUNCTION blend) {
  bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
  ForEachSameSizeRow(target, mapping, source.surface, [&](LONG x, LONG y, LONG count, LONG sx, LONG sy) {
    auto* to = reinterpret_cast<DWORD*>(target.AddressOf(x, y));
    const auto* from = reinterpret_cast<const DWORD*>(source.surface.At(sx, sy));
    if (perPixel) BlendRow<true>(to, from, count, blend.SourceConstantAlpha);
    else BlendRow<false>(to, from, count, blend.SourceConstantAlpha);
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
  POINT sourceOrigin{};
  if (!SourceOfDC(*from, POINT{sx, sy}, &pixels, &sourceOrigin)) return FALSE;
  BlitGeometry geometry;
  INT mode = target->state.stretchMode == HALFTONE ? HALFTONE : COLORONCOLOR;
  if (!MakeGeometry(LogicalToDevice(*target, POINT{x, y}), width, height, sourceOrigin, sw, sh, mode, &geometry)) {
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
  return perPixelAlpha ? Blended<true>(source, dest, constantAlpha) : Blended<false>(source, dest, constantAlpha);
}

}  // namespace platform::win32::gdi32

extern "C" {

BOOL WINAPI AlphaBlend(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY, INT sourceWidth,
                INT sourceHeight, BLENDFUNCTION blend) {
  return platform::win32::gdi32::Blend(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, blend);
}
}
