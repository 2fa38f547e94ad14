// Bitmaps, DIB sections, pens and brushes as objects, and the rules of memory DCs: selection,
// SaveDC/RestoreDC, origins, device capabilities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/gdi32/bitmap_objects.h"
#include "platform/win32/gdi32/blits.h"
#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/gdi32/gdi_leak_report.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/gdi32/stock_objects.h"
#include "platform/win32/gdi32/tests/memory_canvas.h"

namespace {

using gdi32_test::DibInfo;
using gdi32_test::MemoryCanvas;

TEST(DibSection, FormatsItMakesAndRefuses) {
  struct Case {
    LONG height;
    WORD bits;
    DWORD compression;
    DWORD masks[3];
    bool made;
  };
  const Case cases[] = {
      {4, 32, BI_RGB, {}, true},
      {-4, 32, BI_RGB, {}, true},
      {4, 24, BI_RGB, {}, true},
      {-4, 24, BI_RGB, {}, true},
      {4, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, true},
      {4, 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}, false},
      {4, 16, BI_RGB, {}, false},
      {0, 32, BI_RGB, {}, false},
  };
  for (const Case& c : cases) {
    struct {
      BITMAPINFOHEADER header;
      DWORD masks[3];
    } info{DibInfo(3, c.height, c.bits).bmiHeader, {c.masks[0], c.masks[1], c.masks[2]}};
    info.header.biCompression = c.compression;
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_EQ(bitmap != nullptr, c.made) << c.height << " " << c.bits << " " << c.compression;
    if (bitmap == nullptr) {
      EXPECT_EQ(bits, nullptr);
      continue;
    }
    DIBSECTION section{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof section, &section), static_cast<INT>(sizeof section));
    EXPECT_EQ(section.dsBm.bmBits, bits);
    EXPECT_EQ(section.dsBm.bmWidthBytes, 12) << "3 pixels of 24 bpp make 9 bytes, DWORD-aligned 12";
    EXPECT_EQ(section.dsBm.bmBitsPixel, c.bits);
    EXPECT_EQ(section.dsBmih.biHeight, c.height) << "the row order is kept";
    BITMAP plain{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof plain, &plain), static_cast<INT>(sizeof plain));
    EXPECT_EQ(plain.bmHeight, 4);
    EXPECT_TRUE(DeleteObject(bitmap));
  }
}

TEST(Bitmaps, BitsGoInAndOutInTheirOwnRowFormat) {
  // 1 bpp: rows of whole words, leftmost pixel in the top bit, 1 white.
  const BYTE mono[] = {0xA0, 0x00, 0x40, 0x00};  // 3 x 2: #.# / .#. in set bits
  HBITMAP mask = CreateBitmap(3, 2, 1, 1, mono);
  BITMAP info{};
  ASSERT_EQ(GetObjectW(mask, sizeof info, &info), static_cast<INT>(sizeof info));
  EXPECT_EQ(info.bmWidthBytes, 2);
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(info.bmBits, nullptr);
  BYTE back[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(GetBitmapBits(mask, sizeof back, back), 4);
  EXPECT_EQ(std::memcmp(back, mono, sizeof mono), 0);

  const DWORD colour[] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, colour);
  DWORD read[4] = {};
  EXPECT_EQ(GetBitmapBits(bitmap, sizeof read, read), 16);
  EXPECT_EQ(std::memcmp(read, colour, sizeof colour), 0);
  const DWORD changed[] = {1, 2};
  EXPECT_EQ(SetBitmapBits(bitmap, sizeof changed, changed), 8) << "only the whole rows given";
  EXPECT_EQ(GetBitmapBits(bitmap, 8, read), 8) << "only the whole rows asked for";
  EXPECT_EQ(read[1], 2u);
  EXPECT_EQ(GetBitmapBits(bitmap, 0, nullptr), 16) << "a null buffer asks the size";

  for (UINT depth : {0u, 8u, 16u}) EXPECT_EQ(CreateBitmap(2, 2, 1, depth, nullptr), nullptr) << depth;
  EXPECT_EQ(CreateBitmap(0, 2, 1, 32, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(100000, 100000, 1, 32, nullptr), nullptr) << "refused, not allocated";
  DeleteObject(mask);
  DeleteObject(bitmap);
}

TEST(MemoryDc, StartsOnAOneByOneMonochromeBitmapAndMakesBitmapsLikeIt) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ first = GetCurrentObject(dc, OBJ_BITMAP);
  BITMAP info{};
  ASSERT_EQ(GetObjectW(first, sizeof info, &info), static_cast<INT>(sizeof info));
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);

  HBITMAP mono = CreateCompatibleBitmap(dc, 8, 8);
  GetObjectW(mono, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 1) << "a memory DC on a monochrome bitmap makes monochrome ones";
  HDC other = CreateCompatibleDC(dc);
  EXPECT_EQ(SelectObject(other, first), first) << "the first bitmap serves every memory DC";
  MemoryCanvas canvas(4, 4);
  HBITMAP colour = CreateCompatibleBitmap(canvas.dc, 8, 8);
  GetObjectW(colour, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 32);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  EXPECT_NE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHBLT, 0);
  DeleteObject(mono);
  DeleteObject(colour);
  DeleteDC(other);
  DeleteDC(dc);
  EXPECT_FALSE(DeleteDC(dc));
}

TEST(MemoryDc, ABitmapIsInOneDcAtATimeAndNotDeletedWhileSelected) {
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HGDIOBJ first = SelectObject(a, bitmap);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(SelectObject(a, bitmap), bitmap) << "again into the same DC is fine";
  EXPECT_EQ(SelectObject(b, bitmap), nullptr) << "not into a second DC";
  EXPECT_FALSE(DeleteObject(bitmap));
  SelectObject(a, pen);
  EXPECT_FALSE(DeleteObject(pen)) << "a selected pen stays";

  EXPECT_EQ(SaveDC(a), 1);
  SelectObject(a, first);
  SelectObject(a, GetStockObject(BLACK_PEN));
  EXPECT_NE(SelectObject(b, bitmap), nullptr) << "free once deselected";
  EXPECT_TRUE(RestoreDC(a, 1));
  EXPECT_EQ(GetCurrentObject(a, OBJ_BITMAP), first) << "the saved bitmap went into another DC: the DC keeps its own";
  EXPECT_EQ(GetCurrentObject(a, OBJ_PEN), pen);
  SelectObject(b, first);

  EXPECT_EQ(SaveDC(a), 1);
  SelectObject(a, bitmap);
  EXPECT_TRUE(RestoreDC(a, -1));
  EXPECT_EQ(GetCurrentObject(a, OBJ_BITMAP), first);
  EXPECT_NE(SelectObject(b, bitmap), nullptr) << "RestoreDC let the bitmap go";
  EXPECT_TRUE(DeleteDC(b)) << "deleting the DC lets it go too";
  SelectObject(a, GetStockObject(BLACK_PEN));
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(pen));
  DeleteDC(a);
}

TEST(MemoryDc, WindowAndViewportOriginsMapLogicalToDevice) {
  MemoryCanvas canvas(10, 10);
  POINT previous{};
  EXPECT_TRUE(SetWindowOrgEx(canvas.dc, 3, 4, &previous));
  EXPECT_TRUE(SetViewportOrgEx(canvas.dc, 1, 1, nullptr));
  std::shared_ptr<platform::win32::gdi32::DeviceContext> dc = platform::win32::gdi32::FindDC(canvas.dc);
  POINT device = platform::win32::gdi32::LogicalToDevice(*dc, POINT{5, 5});
  EXPECT_EQ(device.x, 3);
  EXPECT_EQ(device.y, 2);
  RECT box{};
  GetClipBox(canvas.dc, &box);
  EXPECT_EQ(box.left, 2) << "the bitmap's corner in logical coordinates";
  EXPECT_EQ(box.top, 3);
  EXPECT_EQ(SaveDC(canvas.dc), 1);
  OffsetWindowOrgEx(canvas.dc, 10, 10, nullptr);
  RestoreDC(canvas.dc, 1);
  GetWindowOrgEx(canvas.dc, &previous);
  EXPECT_EQ(previous.x, 3);
  PatBlt(canvas.dc, 3, 4, 1, 1, BLACKNESS);
  canvas.Fill(0xFFFFFFFF);
  PatBlt(canvas.dc, 3, 4, 1, 1, BLACKNESS);
  EXPECT_EQ(canvas.Pixel(1, 1), 0u) << "drawing lands where the mapping says";
}

TEST(GdiObjects, GetObjectDescribesPensAndBrushes) {
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(9, 8, 7));
  LOGPEN logPen{};
  EXPECT_EQ(GetObjectW(pen, sizeof logPen, &logPen), static_cast<INT>(sizeof logPen));
  EXPECT_EQ(logPen.lopnWidth.x, 3);
  EXPECT_EQ(logPen.lopnColor, RGB(9, 8, 7));
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(1, 1, 1));
  LOGBRUSH logBrush{};
  EXPECT_EQ(GetObjectW(hatch, sizeof logBrush, &logBrush), static_cast<INT>(sizeof logBrush));
  EXPECT_EQ(logBrush.lbStyle, static_cast<UINT>(BS_HATCHED));
  EXPECT_EQ(logBrush.lbHatch, static_cast<ULONG_PTR>(HS_CROSS));
  EXPECT_EQ(GetObjectW(GetStockObject(NULL_BRUSH), sizeof logBrush, &logBrush), static_cast<INT>(sizeof logBrush));
  EXPECT_EQ(logBrush.lbStyle, static_cast<UINT>(BS_NULL));
  EXPECT_EQ(GetObjectW(pen, 2, &logPen), 0) << "too small a buffer";
  EXPECT_EQ(CreateHatchBrush(9, 0), nullptr);
  EXPECT_EQ(CreatePen(42, 1, 0), nullptr);
  DeleteObject(pen);
  DeleteObject(hatch);
  EXPECT_EQ(GetObjectW(pen, sizeof logPen, &logPen), 0) << "a deleted object";
}

TEST(GdiObjects, WhatTheProcessHoldsIsCountedAndNamed) {
  DWORD before = platform::win32::gdi32::OwnGdiObjectCount();
  HBRUSH brush = CreateSolidBrush(0);
  HBITMAP bitmap = CreateBitmap(1, 1, 1, 32, nullptr);
  GetStockObject(GRAY_BRUSH);
  EXPECT_EQ(platform::win32::gdi32::OwnGdiObjectCount(), before + 2) << "stock objects are not the program's";
  std::string record = platform::win32::gdi32::LeftObjectsRecord();
  EXPECT_NE(record.find("(Brush)"), std::string::npos) << record;
  EXPECT_NE(record.find("(Bitmap)"), std::string::npos) << record;
  DeleteObject(brush);
  DeleteObject(bitmap);
  EXPECT_EQ(platform::win32::gdi32::OwnGdiObjectCount(), before);
}

}  // namespace
