#include "clipboard_bitmap.h"

#include <cstring>

#include "../gdi32/device_context.h"
#include "../gdi32/dib_transfer.h"
#include "../gdi32/gdi_objects.h"

namespace platform::win32::user32 {
namespace {

// The largest side of a bitmap taken from the clipboard: its bytes come from any program.
constexpr LONG kMaxSide = 1 << 15;

struct MemoryDc {
  HDC dc = CreateCompatibleDC(nullptr);
  ~MemoryDc() {
    if (dc != nullptr) DeleteDC(dc);
  }
};

size_t ColorTableBytes(const BITMAPINFOHEADER& header) {
  if (header.biCompression == BI_BITFIELDS && header.biSize == sizeof(BITMAPINFOHEADER)) return 3 * sizeof(DWORD);
  if (header.biBitCount > 8) return header.biClrUsed * sizeof(RGBQUAD);
  size_t entries = header.biClrUsed != 0 ? header.biClrUsed : size_t{1} << header.biBitCount;
  return entries * sizeof(RGBQUAD);
}

size_t PixelBytes(const BITMAPINFOHEADER& header) {
  size_t stride = ((static_cast<size_t>(header.biWidth) * header.biBitCount + 31) / 32) * 4;
  LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  return stride * static_cast<size_t>(height);
}

}  // namespace

std::vector<BYTE> PackedDibOfBitmap(HBITMAP bitmap) {
  BITMAP info{};
  if (GetObjectType(bitmap) != OBJ_BITMAP || GetObjectW(bitmap, sizeof info, &info) == 0) return {};
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = info.bmWidth;
  header.biHeight = info.bmHeight;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(PixelBytes(header));
  std::vector<BYTE> dib(sizeof header + header.biSizeImage);
  std::memcpy(dib.data(), &header, sizeof header);
  MemoryDc memory;
  auto* bitmapInfo = reinterpret_cast<BITMAPINFO*>(dib.data());
  INT lines = GetDIBits(memory.dc, bitmap, 0, static_cast<UINT>(info.bmHeight), dib.data() + sizeof header, bitmapInfo,
                        DIB_RGB_COLORS);
  if (lines == 0) return {};
  // GetDIBits may have filled in the header; the copy's is the one the DIB says.
  std::memcpy(dib.data(), &header, sizeof header);
  return dib;
}

HBITMAP BitmapOfPackedDib(const std::vector<BYTE>& dib) {
  BITMAPINFOHEADER header{};
  if (dib.size() < sizeof header) return nullptr;
  std::memcpy(&header, dib.data(), sizeof header);
  LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  bool depthKnown = header.biBitCount == 1 || header.biBitCount == 4 || header.biBitCount == 8 ||
                    header.biBitCount == 24 || header.biBitCount == 32;
  if (header.biSize < sizeof header || header.biSize > dib.size() || header.biWidth <= 0 || height == 0 ||
      header.biWidth > kMaxSide || height > kMaxSide || !depthKnown || header.biClrUsed > 256) {
    return nullptr;
  }
  size_t bitsOffset = header.biSize + ColorTableBytes(header);
  if (bitsOffset > dib.size() || dib.size() - bitsOffset < PixelBytes(header)) return nullptr;
  // GDI reads the header and its colour table in one piece: a header longer than
  // BITMAPINFOHEADER is read as one.
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + ColorTableBytes(header));
  std::memcpy(info.data(), &header, sizeof header);
  reinterpret_cast<BITMAPINFOHEADER*>(info.data())->biSize = sizeof(BITMAPINFOHEADER);
  std::memcpy(info.data() + sizeof header, dib.data() + header.biSize, ColorTableBytes(header));
  HBITMAP bitmap = CreateBitmap(header.biWidth, height, 1, 32, nullptr);
  if (bitmap == nullptr) return nullptr;
  MemoryDc memory;
  HGDIOBJ before = SelectObject(memory.dc, bitmap);
  INT lines = SetDIBitsToDevice(memory.dc, 0, 0, static_cast<DWORD>(header.biWidth), static_cast<DWORD>(height), 0, 0,
                                0, static_cast<UINT>(height), dib.data() + bitsOffset,
                                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  SelectObject(memory.dc, before);
  if (lines == 0) {
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

}  // namespace platform::win32::user32
