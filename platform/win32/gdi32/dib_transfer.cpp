#include "dib_transfer.h"

#include <cstdlib>
#include <cstring>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "blits.h"

namespace platform::win32::gdi32 {
namespace {

bool HeaderUsable(const BITMAPINFOHEADER& header) {
  return header.biSize >= sizeof(BITMAPINFOHEADER) && PixelCountAllowed(header.biWidth, std::abs(header.biHeight));
}

// A DIB the program holds, as a blit source (top-down); palette formats are expanded into `storage`.
bool SourceOfDib(const BITMAPINFO& info, const void* bits, LONG rows, std::vector<BYTE>* storage, BlitSource* source) {
  const BITMAPINFOHEADER& header = info.bmiHeader;
  LONG width = header.biWidth;
  LONG stride = DibStride(width, header.biBitCount);
  auto* first = static_cast<BYTE*>(const_cast<void*>(bits));
  bool bottomUp = header.biHeight > 0;
  if (IsSurfaceFormat(info)) {
    source->surface = bottomUp ? PixelSurface{first + static_cast<size_t>(rows - 1) * stride, width, rows, -stride, header.biBitCount}
                               : PixelSurface{first, width, rows, stride, header.biBitCount};
    return true;
  }
  WORD depth = header.biBitCount;
  if (header.biCompression != BI_RGB || (depth != 1 && depth != 4 && depth != 8)) return false;
  DWORD colours = header.biClrUsed != 0 ? header.biClrUsed : 1u << depth;
  storage->assign(static_cast<size_t>(width) * static_cast<size_t>(rows) * 4, 0);
  source->surface = PixelSurface{storage->data(), width, rows, width * 4, 32};
  for (LONG y = 0; y < rows; ++y) {
    const BYTE* row = first + static_cast<size_t>(bottomUp ? rows - 1 - y : y) * stride;
    for (LONG x = 0; x < width; ++x) {
      LONG bit = x * depth;
      DWORD index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
      const RGBQUAD colour = index < colours ? info.bmiColors[index] : RGBQUAD{0, 0, 0, 0};
      source->surface.Write(x, y, static_cast<DWORD>(colour.rgbRed) << 16 | static_cast<DWORD>(colour.rgbGreen) << 8 | colour.rgbBlue);
    }
  }
  return true;
}

// Draws rows of a DIB (a band of `rows` rows whose top is row `bandTop` of the whole DIB, counted
// from the top) onto the DC.
INT DrawDib(HDC dc, POINT at, LONG width, LONG height, POINT source, LONG sourceWidth, LONG sourceHeight, const void* bits,
            const BITMAPINFO* info, UINT usage, DWORD rop, LONG rows, LONG bandTop) {
  if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS || !HeaderUsable(info->bmiHeader) || rows <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::shared_ptr<DeviceContext> target = FindDC(dc);
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::vector<BYTE> storage;
  BlitSource pixels;
  if (!SourceOfDib(*info, bits, rows, &storage, &pixels)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> guard(Table().ContentLock());
  RasterTarget raster;
  if (!OpenTarget(*target, &raster)) return static_cast<INT>(sourceHeight);
  BYTE table = Rop3Table(rop);
  BrushPattern pattern;
  if (UsesPattern(table) && (!BrushPattern::Of(target->state.brush, *target, &pattern) || pattern.Hollow())) {
    return static_cast<INT>(sourceHeight);
  }
  BlitGeometry geometry;
  if (MakeGeometry(LogicalToDevice(*target, at), width, height, POINT{source.x, source.y - bandTop}, sourceWidth,
                   sourceHeight, target->state.stretchMode, &geometry)) {
    DrawBlit(raster, &pixels, geometry, table, UsesPattern(table) ? &pattern : nullptr);
  }
  return static_cast<INT>(std::abs(sourceHeight));
}

// The top of a source rectangle counted from the DIB's top row.
LONG TopOfSource(const BITMAPINFOHEADER& header, LONG sourceY, LONG sourceHeight) {
  if (header.biHeight < 0) return sourceY;
  return header.biHeight - sourceY - std::abs(sourceHeight);
}

void FillOwnFormat(const BitmapObject& bitmap, BITMAPINFOHEADER* header) {
  WORD depth = bitmap.monochrome ? 1 : bitmap.bitsPerPixel;
  LONG height = bitmap.surface.height;
  *header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), bitmap.surface.width,
                             bitmap.dibSection && !bitmap.bottomUp ? -height : height, 1, depth, BI_RGB,
                             static_cast<DWORD>(DibStride(bitmap.surface.width, depth) * height), 0, 0, 0, 0};
}

void WriteDibRow(const PixelSurface& pixels, LONG y, WORD depth, BYTE* row, LONG stride) {
  std::memset(row, 0, static_cast<size_t>(stride));
  for (LONG x = 0; x < pixels.width; ++x) {
    DWORD word = pixels.Read(x, y);
    if (depth == 1) {
      if (MonochromeOf(word) != kMonoBlack) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
      continue;
    }
    BYTE* p = row + static_cast<size_t>(x) * (depth / 8);
    p[0] = static_cast<BYTE>(word);
    p[1] = static_cast<BYTE>(word >> 8);
    p[2] = static_cast<BYTE>(word >> 16);
    if (depth == 32) p[3] = static_cast<BYTE>(word >> 24);
  }
}

INT CopyOutRows(const BitmapObject& bitmap, UINT startScan, UINT lines, BYTE* bits, BITMAPINFO* info) {
  BITMAPINFOHEADER& header = info->bmiHeader;
  WORD depth = header.biBitCount;
  if (header.biCompression != BI_RGB || (depth != 1 && depth != 24 && depth != 32) || header.biWidth != bitmap.surface.width) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LONG height = bitmap.surface.height;
  LONG stride = DibStride(bitmap.surface.width, depth);
  bool bottomUp = header.biHeight > 0;
  LONG first = static_cast<LONG>(std::min<UINT>(startScan, static_cast<UINT>(height)));
  LONG count = static_cast<LONG>(std::min<UINT>(lines, static_cast<UINT>(height - first)));
  for (LONG i = 0; i < count; ++i) {
    LONG scan = first + i;
    LONG y = bottomUp ? height - 1 - scan : scan;
    WriteDibRow(bitmap.surface, y, depth, bits + static_cast<size_t>(i) * stride, stride);
  }
  if (depth == 1) {
    info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    (&info->bmiColors[0])[1] = RGBQUAD{255, 255, 255, 0};
  }
  header.biSizeImage = static_cast<DWORD>(stride * std::abs(header.biHeight));
  return static_cast<INT>(count);
}

}  // namespace
}  // namespace platform::win32::gdi32

namespace gdi32 = platform::win32::gdi32;

extern "C" {

INT WINAPI StretchDIBits(HDC dc, INT x, INT y, INT width, INT height, INT sourceX, INT sourceY, INT sourceWidth,
                  INT sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LONG rows = std::abs(info->bmiHeader.biHeight);
  LONG top = gdi32::TopOfSource(info->bmiHeader, sourceY, sourceHeight);
  return gdi32::DrawDib(dc, POINT{x, y}, width, height, POINT{sourceX, sourceHeight < 0 ? top + std::abs(sourceHeight) : top},
                        sourceWidth, sourceHeight, bits, info, usage, rop, rows, 0);
}

INT WINAPI SetDIBitsToDevice(HDC dc, INT x, INT y, DWORD width, DWORD height, INT sourceX, INT sourceY, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  if (info == nullptr || lines == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || lines > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BITMAPINFOHEADER& header = info->bmiHeader;
  LONG w = static_cast<LONG>(width);
  LONG h = static_cast<LONG>(height);
  LONG fullHeight = std::abs(header.biHeight);
  LONG band = static_cast<LONG>(lines);
  // Where the band of given scan lines starts, counted from the DIB's top row.
  LONG bandTop = header.biHeight < 0 ? static_cast<LONG>(startScan) : fullHeight - static_cast<LONG>(startScan) - band;
  LONG top = gdi32::TopOfSource(header, sourceY, h);
  INT drawn = gdi32::DrawDib(dc, POINT{x, y}, w, h, POINT{sourceX, top}, w, h, bits, info, usage, SRCCOPY, band, bandTop);
  return drawn == 0 ? 0 : static_cast<INT>(lines);
}

INT WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
  std::shared_ptr<gdi32::BitmapObject> object = gdi32::FindBitmap(bitmap);
  if (gdi32::FindDC(dc) == nullptr || object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (info == nullptr || usage != DIB_RGB_COLORS || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> guard(gdi32::Table().ContentLock());
  BITMAPINFOHEADER& header = info->bmiHeader;
  if (bits == nullptr) {
    if (header.biBitCount == 0) {
      gdi32::FillOwnFormat(*object, &header);
    } else {
      header.biSizeImage = static_cast<DWORD>(gdi32::DibStride(object->surface.width, header.biBitCount) *
                                              std::abs(header.biHeight));
    }
    return 1;
  }
  return gdi32::CopyOutRows(*object, startScan, lines, static_cast<BYTE*>(bits), info);
}
}
