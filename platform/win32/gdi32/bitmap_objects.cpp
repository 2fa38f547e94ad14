#include "bitmap_objects.h"

#include <cstring>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "device_context.h"

namespace platform::win32::gdi32 {
namespace {

// A top-down 32 bpp surface over the object's own memory, all zero.
void AllocateTopDown32(BitmapObject* bitmap, LONG width, LONG height) {
  bitmap->memory.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  bitmap->surface = PixelSurface{bitmap->memory.data(), width, height, width * 4, 32};
}

HBITMAP AddBitmap(std::shared_ptr<BitmapObject> bitmap) {
  return static_cast<HBITMAP>(Table().Add(OBJ_BITMAP, std::move(bitmap)));
}

bool DibSectionFormatAllowed(const BITMAPINFO& info) {
  const BITMAPINFOHEADER& header = info.bmiHeader;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1) return false;
  if (header.biHeight == 0 || !PixelCountAllowed(header.biWidth, header.biHeight < 0 ? -header.biHeight : header.biHeight)) {
    return false;
  }
  return IsSurfaceFormat(info);
}

// Unpacks rows of 1 bpp (the most significant bit leftmost, 1 white) into the bitmap's pixels.
void UnpackMonochrome(BitmapObject* bitmap, const BYTE* bits, LONG widthBytes, LONG rows) {
  for (LONG y = 0; y < rows; ++y) {
    const BYTE* row = bits + static_cast<size_t>(y) * widthBytes;
    for (LONG x = 0; x < bitmap->surface.width; ++x) {
      bool white = (row[x / 8] & (0x80 >> (x % 8))) != 0;
      bitmap->surface.Write(x, y, white ? kMonoWhite : kMonoBlack);
    }
  }
}

void PackMonochrome(const BitmapObject& bitmap, BYTE* bits, LONG widthBytes, LONG rows) {
  std::memset(bits, 0, static_cast<size_t>(widthBytes) * rows);
  for (LONG y = 0; y < rows; ++y) {
    BYTE* row = bits + static_cast<size_t>(y) * widthBytes;
    for (LONG x = 0; x < bitmap.surface.width; ++x) {
      if ((bitmap.surface.Read(x, y) & 0x00FFFFFF) != 0) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
}

// Copies whole rows between the bitmap and DDB-format bits (top row first); `toBitmap` picks the
// direction. The rows copied.
LONG TransferRows(BitmapObject* bitmap, BYTE* bits, LONG size, bool toBitmap) {
  LONG widthBytes = bitmap->WidthBytes();
  LONG rows = std::min<LONG>(bitmap->surface.height, size / widthBytes);
  if (bitmap->monochrome) {
    if (toBitmap) UnpackMonochrome(bitmap, bits, widthBytes, rows);
    else PackMonochrome(*bitmap, bits, widthBytes, rows);
    return rows;
  }
  LONG rowBytes = bitmap->surface.width * (bitmap->surface.bitsPerPixel / 8);
  for (LONG y = 0; y < rows; ++y) {
    BYTE* row = bits + static_cast<size_t>(y) * widthBytes;
    if (toBitmap) std::memcpy(bitmap->surface.Row(y), row, static_cast<size_t>(rowBytes));
    else std::memcpy(row, bitmap->surface.Row(y), static_cast<size_t>(rowBytes));
  }
  return rows;
}

void FillBitmapInfo(const BitmapObject& bitmap, BITMAP* out) {
  *out = BITMAP{0, bitmap.surface.width, bitmap.surface.height, bitmap.WidthBytes(), 1, bitmap.bitsPerPixel,
                bitmap.dibSection ? const_cast<BYTE*>(bitmap.memory.data()) : nullptr};
}

}  // namespace

LONG DibStride(LONG width, WORD bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

bool PixelCountAllowed(LONG width, LONG height) {
  constexpr long long kMaxPixels = 16384LL * 16384LL;  // past this a bitmap is refused, not allocated
  return width > 0 && height > 0 && static_cast<long long>(width) * height <= kMaxPixels;
}

bool IsSurfaceFormat(const BITMAPINFO& info) {
  const BITMAPINFOHEADER& header = info.bmiHeader;
  if (header.biCompression == BI_RGB) return header.biBitCount == 32 || header.biBitCount == 24;
  const auto* masks = reinterpret_cast<const DWORD*>(info.bmiColors);
  return header.biCompression == BI_BITFIELDS && header.biBitCount == 32 && masks[0] == 0x00FF0000 &&
         masks[1] == 0x0000FF00 && masks[2] == 0x000000FF;
}

LONG BitmapObject::WidthBytes() const {
  if (dibSection) return DibStride(surface.width, bitsPerPixel);
  return ((surface.width * bitsPerPixel + 15) / 16) * 2;
}

std::shared_ptr<BitmapObject> FindBitmap(HGDIOBJ bitmap) {
  if (bitmap == nullptr) return nullptr;
  return Table().Find<BitmapObject>(bitmap, OBJ_BITMAP);
}

HBITMAP DefaultMemoryBitmap() {
  static HBITMAP bitmap = [] {
    auto object = std::make_shared<BitmapObject>();
    object->monochrome = true;
    object->bitsPerPixel = 1;
    AllocateTopDown32(object.get(), 1, 1);
    return static_cast<HBITMAP>(Table().Add(OBJ_BITMAP, std::move(object), true));
  }();
  return bitmap;
}

INT BitmapObjectInfo(const BitmapObject& bitmap, INT size, LPVOID buffer) {
  INT full = bitmap.dibSection ? static_cast<INT>(sizeof(DIBSECTION)) : static_cast<INT>(sizeof(BITMAP));
  if (buffer == nullptr) return full;
  if (size < static_cast<INT>(sizeof(BITMAP))) return 0;
  if (size < static_cast<INT>(sizeof(DIBSECTION)) || !bitmap.dibSection) {
    FillBitmapInfo(bitmap, static_cast<BITMAP*>(buffer));
    return static_cast<INT>(sizeof(BITMAP));
  }
  DIBSECTION section{};
  FillBitmapInfo(bitmap, &section.dsBm);
  LONG height = bitmap.surface.height;
  section.dsBmih = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), bitmap.surface.width, bitmap.bottomUp ? height : -height, 1,
                                    bitmap.bitsPerPixel, bitmap.compression,
                                    static_cast<DWORD>(bitmap.WidthBytes() * height), 0, 0, 0, 0};
  if (bitmap.compression == BI_BITFIELDS) {
    section.dsBitfields[0] = 0x00FF0000;
    section.dsBitfields[1] = 0x0000FF00;
    section.dsBitfields[2] = 0x000000FF;
  }
  std::memcpy(buffer, &section, sizeof section);
  return static_cast<INT>(sizeof(DIBSECTION));
}

DWORD MonochromeOf(DWORD argb) {
  DWORD sum = (argb >> 16 & 0xFF) + (argb >> 8 & 0xFF) + (argb & 0xFF);
  return sum >= 3 * 128 ? kMonoWhite : kMonoBlack;
}

}  // namespace platform::win32::gdi32

namespace gdi32 = platform::win32::gdi32;
using gdi32::BitmapObject;

extern "C" {

HBITMAP WINAPI CreateBitmap(INT width, INT height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
      !gdi32::PixelCountAllowed(width, height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = std::make_shared<BitmapObject>();
  bitmap->monochrome = bitsPerPixel == 1;
  bitmap->bitsPerPixel = static_cast<WORD>(bitsPerPixel);
  gdi32::AllocateTopDown32(bitmap.get(), width, height);
  if (bitsPerPixel == 24) {
    // 24 bpp rows as they are given: kept in a 24 bpp surface of word-aligned rows.
    bitmap->memory.assign(static_cast<size_t>(bitmap->WidthBytes()) * height, 0);
    bitmap->surface = gdi32::PixelSurface{bitmap->memory.data(), width, height, bitmap->WidthBytes(), 24};
  }
  if (bits != nullptr) {
    gdi32::TransferRows(bitmap.get(), static_cast<BYTE*>(const_cast<void*>(bits)), bitmap->WidthBytes() * height, true);
  }
  return gdi32::AddBitmap(std::move(bitmap));
}

HBITMAP WINAPI CreateBitmapIndirect(const BITMAP* bitmap) {
  if (bitmap == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateBitmap(bitmap->bmWidth, bitmap->bmHeight, bitmap->bmPlanes, bitmap->bmBitsPixel, bitmap->bmBits);
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, INT width, INT height) {
  std::shared_ptr<gdi32::DeviceContext> object = gdi32::FindDC(dc);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  bool monochrome = false;
  {
    std::lock_guard<std::mutex> guard(gdi32::Table().ContentLock());
    monochrome = gdi32::IsMonochromeDC(*object);
  }
  return CreateBitmap(width, height, 1, monochrome ? 1 : 32, nullptr);
}

HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || !gdi32::DibSectionFormatAllowed(*info)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& header = info->bmiHeader;
  auto bitmap = std::make_shared<BitmapObject>();
  LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  LONG stride = gdi32::DibStride(header.biWidth, header.biBitCount);
  bitmap->dibSection = true;
  bitmap->bottomUp = header.biHeight > 0;
  bitmap->bitsPerPixel = header.biBitCount;
  bitmap->compression = header.biCompression;
  bitmap->memory.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
  BYTE* first = bitmap->memory.data();
  bitmap->surface = bitmap->bottomUp
                        ? gdi32::PixelSurface{first + static_cast<size_t>(height - 1) * stride, header.biWidth, height, -stride, header.biBitCount}
                        : gdi32::PixelSurface{first, header.biWidth, height, stride, header.biBitCount};
  if (bits != nullptr) *bits = first;
  return gdi32::AddBitmap(std::move(bitmap));
}

LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
  std::shared_ptr<BitmapObject> object = gdi32::FindBitmap(bitmap);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (bits == nullptr) return object->WidthBytes() * object->surface.height;
  if (size <= 0) return 0;
  std::lock_guard<std::mutex> guard(gdi32::Table().ContentLock());
  return gdi32::TransferRows(object.get(), static_cast<BYTE*>(bits), size, false) * object->WidthBytes();
}

LONG WINAPI SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits) {
  std::shared_ptr<BitmapObject> object = gdi32::FindBitmap(bitmap);
  if (object == nullptr || bits == nullptr || bitmap == gdi32::DefaultMemoryBitmap()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LONG bounded = static_cast<LONG>(std::min<DWORD>(size, 0x7FFFFFFF));
  std::lock_guard<std::mutex> guard(gdi32::Table().ContentLock());
  return gdi32::TransferRows(object.get(), static_cast<BYTE*>(const_cast<void*>(bits)), bounded, true) *
         object->WidthBytes();
}
}
