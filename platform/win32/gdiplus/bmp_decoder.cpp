#include "bmp_decoder.h"

#include <cstdint>
#include <cstring>

namespace platform::win32::gdiplus {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr UINT kInfoHeaderSize = 40;
constexpr UINT kRgb = 0;        // BI_RGB
constexpr UINT kBitfields = 3;  // BI_BITFIELDS

UINT ReadU16(const BYTE* p) { return static_cast<UINT>(p[0]) | static_cast<UINT>(p[1]) << 8; }
UINT ReadU32(const BYTE* p) { return ReadU16(p) | ReadU16(p + 2) << 16; }

struct BmpLayout {
  INT width = 0;
  INT height = 0;  // rows, always positive
  bool topDown = false;
  UINT bitCount = 0;
  size_t offset = 0;  // of the first row in the file
  size_t stride = 0;
};

// The masks a 32 bpp BI_BITFIELDS file gives must be the usual ones: red, green, blue in bytes
// 2, 1, 0 (the masks follow a 40 byte header, or sit inside a longer one).
bool HasUsualMasks(const BYTE* info, size_t available) {
  const BYTE* masks = info + kInfoHeaderSize;
  if (available < kInfoHeaderSize + 12) return false;
  return ReadU32(masks) == 0x00FF0000u && ReadU32(masks + 4) == 0x0000FF00u && ReadU32(masks + 8) == 0x000000FFu;
}

bool ReadLayout(const BYTE* bytes, size_t size, BmpLayout* layout) {
  if (size < kFileHeaderSize + kInfoHeaderSize) return false;
  const BYTE* info = bytes + kFileHeaderSize;
  UINT headerSize = ReadU32(info);
  if (headerSize < kInfoHeaderSize || headerSize > size - kFileHeaderSize) return false;
  INT width = static_cast<INT>(ReadU32(info + 4));
  INT height = static_cast<INT>(ReadU32(info + 8));
  UINT planes = ReadU16(info + 12);
  UINT bitCount = ReadU16(info + 14);
  UINT compression = ReadU32(info + 16);
  if (planes != 1 || (bitCount != 24 && bitCount != 32)) return false;
  bool plain = compression == kRgb;
  bool masked = compression == kBitfields && bitCount == 32 && HasUsualMasks(info, size - kFileHeaderSize);
  if (!plain && !masked) return false;
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  layout->width = width;
  layout->topDown = height < 0;
  layout->height = height < 0 ? -height : height;
  layout->bitCount = bitCount;
  layout->offset = ReadU32(bytes + 10);
  layout->stride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
  // Every row must lie inside the file.
  if (layout->offset < kFileHeaderSize + headerSize || layout->offset > size) return false;
  size_t rows = static_cast<size_t>(layout->height);
  return rows <= (size - layout->offset) / layout->stride;
}

}  // namespace

bool LooksLikeBmp(const BYTE* bytes, size_t size) { return size >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

Gdiplus::Status DecodeBmp(const BYTE* bytes, size_t size, OwnedPixels* pixels) {
  BmpLayout layout;
  if (!ReadLayout(bytes, size, &layout)) return Gdiplus::OutOfMemory;
  Gdiplus::PixelFormat format = layout.bitCount == 32 ? Gdiplus::PixelFormat32bppRGB : Gdiplus::PixelFormat24bppRGB;
  OwnedPixels decoded;
  Gdiplus::Status status = AllocatePixels(layout.width, layout.height, format, &decoded);
  if (status != Gdiplus::Ok) return Gdiplus::OutOfMemory;
  size_t rowBytes = static_cast<size_t>(layout.width) * (layout.bitCount / 8);
  for (INT y = 0; y < layout.height; ++y) {
    INT fileRow = layout.topDown ? y : layout.height - 1 - y;
    const BYTE* row = bytes + layout.offset + static_cast<size_t>(fileRow) * layout.stride;
    std::memcpy(decoded.view.At(0, y), row, rowBytes);
  }
  *pixels = std::move(decoded);
  return Gdiplus::Ok;
}

}  // namespace platform::win32::gdiplus
