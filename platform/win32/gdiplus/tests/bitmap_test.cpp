#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gdiplus_fixture.h"
#include "platform/win32/gdi32/bitmap_objects.h"
#include "platform/win32/gdi32/gdi_objects.h"

namespace {

using namespace Gdiplus;

class BitmapTest : public gdiplus_test::GdiplusTest {};

TEST_F(BitmapTest, PixelsReadBackAsEachFormatKeepsThem) {
  const struct {
    PixelFormat format;
    ARGB written;
    ARGB read;
  } cases[] = {
      {PixelFormat32bppARGB, 0x80FF4020u, 0x80FF4020u},
      {PixelFormat32bppPARGB, 0xFF123456u, 0xFF123456u},
      {PixelFormat32bppPARGB, 0x80FF0000u, 0x80FF0000u},  // 255 * 128/255 stored, back to 255
      {PixelFormat32bppPARGB, 0x00FFFFFFu, 0x00000000u},  // nothing kept of a transparent colour
      {PixelFormat32bppRGB, 0x80FF4020u, 0xFF802010u},    // no alpha: flattened over black
      {PixelFormat24bppRGB, 0xFF010203u, 0xFF010203u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << " " << c.written);
    Bitmap bitmap(3, 2, c.format);
    ASSERT_EQ(bitmap.GetLastStatus(), Ok);
    EXPECT_EQ(bitmap.GetPixelFormat(), c.format);
    ASSERT_EQ(bitmap.SetPixel(2, 1, Color(c.written)), Ok);
    Color got;
    ASSERT_EQ(bitmap.GetPixel(2, 1, &got), Ok);
    EXPECT_EQ(got.GetValue(), c.read);
    EXPECT_EQ(bitmap.GetPixel(3, 1, &got), InvalidParameter);
    EXPECT_EQ(bitmap.GetPixel(0, -1, &got), InvalidParameter);
  }
}

TEST_F(BitmapTest, MadeOverCallerMemoryItReadsAndWritesThatMemory) {
  // Three rows of two pixels, bottom-up: the first row in memory is the bottom one.
  std::vector<DWORD> memory(6, 0);
  memory[4] = 0xFF0000FFu;  // top row, left pixel
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 3, -8, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(&memory[4]), &bitmap), Ok);
  ARGB color = 0;
  EXPECT_EQ(GdipBitmapGetPixel(bitmap, 0, 0, &color), Ok);
  EXPECT_EQ(color, 0xFF0000FFu);
  EXPECT_EQ(GdipBitmapSetPixel(bitmap, 1, 2, 0x11223344u), Ok);
  EXPECT_EQ(memory[1], 0x11223344u);
  GdipDisposeImage(bitmap);

  const struct {
    INT width, height, stride;
    PixelFormat format;
  } refused[] = {
      {2, 3, 4, PixelFormat32bppARGB},  // a row does not fit
      {3, 1, 9, PixelFormat24bppRGB},   // nor here
      {0, 3, 8, PixelFormat32bppARGB},
      {2, 3, 8, 0x00030803},  // 8 bpp indexed: not kept here
  };
  for (const auto& r : refused) {
    EXPECT_EQ(GdipCreateBitmapFromScan0(r.width, r.height, r.stride, r.format, reinterpret_cast<BYTE*>(memory.data()),
                                        &bitmap),
              InvalidParameter);
  }
  EXPECT_EQ(GdipCreateBitmapFromScan0(1 << 14, 1 << 14, 0, PixelFormat32bppARGB, nullptr, &bitmap), OutOfMemory);
}

TEST_F(BitmapTest, LockBitsConvertsAndWritesBackAtUnlock) {
  Bitmap bitmap(4, 3, PixelFormat32bppARGB);
  bitmap.SetPixel(1, 1, Color(0x80FF0000u));
  bitmap.SetPixel(2, 1, Color(0xFF00FF00u));

  Rect area(1, 1, 2, 2);
  BitmapData data{};
  ASSERT_EQ(bitmap.LockBits(&area, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppPARGB, &data), Ok);
  EXPECT_EQ(data.Width, 2u);
  EXPECT_EQ(data.Height, 2u);
  EXPECT_EQ(data.PixelFormat, PixelFormat32bppPARGB);
  ASSERT_GE(data.Stride, 8);
  auto* rows = static_cast<BYTE*>(data.Scan0);
  DWORD first = 0, second = 0;
  std::memcpy(&first, rows, 4);
  std::memcpy(&second, rows + 4, 4);
  EXPECT_EQ(first, 0x80800000u);  // premultiplied
  EXPECT_EQ(second, 0xFF00FF00u);

  // While locked the bitmap is busy.
  Color color;
  EXPECT_EQ(bitmap.GetPixel(0, 0, &color), WrongState);
  BitmapData again{};
  EXPECT_EQ(bitmap.LockBits(&area, ImageLockModeRead, PixelFormat32bppARGB, &again), WrongState);
  Graphics graphics(&bitmap);
  EXPECT_EQ(graphics.GetLastStatus(), WrongState);

  DWORD written = 0x40404040u;  // premultiplied grey at quarter alpha
  std::memcpy(rows + data.Stride, &written, 4);
  ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
  EXPECT_EQ(bitmap.UnlockBits(&data), WrongState);
  ASSERT_EQ(bitmap.GetPixel(1, 2, &color), Ok);
  EXPECT_EQ(color.GetValue(), 0x40FFFFFFu);
  ASSERT_EQ(bitmap.GetPixel(1, 1, &color), Ok);
  EXPECT_EQ(color.GetValue(), 0x80FF0000u);  // came back through premultiplied unchanged
}

TEST_F(BitmapTest, LockBitsRefusesAreasOutsideAndUnknownModes) {
  Bitmap bitmap(4, 3, PixelFormat24bppRGB);
  const struct {
    Rect area;
    UINT flags;
    PixelFormat format;
  } refused[] = {
      {Rect(3, 0, 2, 1), ImageLockModeRead, PixelFormat24bppRGB},
      {Rect(0, -1, 1, 1), ImageLockModeRead, PixelFormat24bppRGB},
      {Rect(0, 0, 0, 1), ImageLockModeRead, PixelFormat24bppRGB},
      {Rect(0, 0, 1, 1), 0, PixelFormat24bppRGB},
      {Rect(0, 0, 1, 1), ImageLockModeRead, 0x00030803},
  };
  for (const auto& r : refused) {
    BitmapData data{};
    EXPECT_EQ(bitmap.LockBits(&r.area, r.flags, r.format, &data), InvalidParameter);
  }
  // A write-only lock into the caller's buffer stores it at unlock.
  BYTE buffer[8] = {0x10, 0x20, 0x30, 0, 0, 0, 0, 0};
  BitmapData data{};
  data.Scan0 = buffer;
  data.Stride = 8;
  Rect one(3, 2, 1, 1);
  ASSERT_EQ(bitmap.LockBits(&one, ImageLockModeWrite | ImageLockModeUserInputBuf, PixelFormat24bppRGB, &data), Ok);
  EXPECT_EQ(data.Scan0, buffer);
  ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
  Color color;
  bitmap.GetPixel(3, 2, &color);
  EXPECT_EQ(color.GetValue(), 0xFF302010u);
}

}  // namespace

namespace {

using namespace Gdiplus;

class GdiBitmapTest : public gdiplus_test::GdiplusTest {
 protected:
  // A DIB section of 3 x 2 distinct pixels whose alpha byte is 0x40 (at 32 bpp), rows bottom-up
  // in memory for `bottomUp`.
  static HBITMAP MakeSection(WORD bitsPerPixel, bool bottomUp) {
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, bottomUp ? 2 : -2, 1, bitsPerPixel, BI_RGB, 0, 0, 0, 0, 0};
    BYTE* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    INT stride = ((3 * bitsPerPixel + 31) / 32) * 4;
    for (INT y = 0; y < 2; ++y) {
      BYTE* row = bits + (bottomUp ? 1 - y : y) * stride;
      for (INT x = 0; x < 3; ++x) {
        BYTE* p = row + x * (bitsPerPixel / 8);
        ARGB rgb = Expected(x, y);
        p[0] = static_cast<BYTE>(rgb);
        p[1] = static_cast<BYTE>(rgb >> 8);
        p[2] = static_cast<BYTE>(rgb >> 16);
        if (bitsPerPixel == 32) p[3] = 0x40;
      }
    }
    return section;
  }
  static ARGB Expected(INT x, INT y) { return 0xFF000000u | static_cast<ARGB>(0x10 * (x + 1)) << 16 | static_cast<ARGB>(0x30 * (y + 1)) << 8 | static_cast<ARGB>(x * 7 + y); }

  // The pixels of a DIB section GDI+ made, as stored; and that it is 32 bpp top-down.
  static std::vector<DWORD> SectionWords(HBITMAP section, INT width, INT height) {
    DIBSECTION described{};
    EXPECT_EQ(GetObjectW(section, sizeof(described), &described), static_cast<INT>(sizeof(described)));
    EXPECT_EQ(described.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(described.dsBmih.biWidth, width);
    EXPECT_EQ(described.dsBmih.biHeight, -height);
    const auto* words = static_cast<const DWORD*>(described.dsBm.bmBits);
    return std::vector<DWORD>(words, words + width * height);
  }
};

TEST_F(GdiBitmapTest, PixelsRoundTripThroughDibSections) {
  const struct {
    WORD bitsPerPixel;
    bool bottomUp;
    PixelFormat format;
  } cases[] = {
      {32, false, PixelFormat32bppRGB},
      {32, true, PixelFormat32bppRGB},
      {24, true, PixelFormat24bppRGB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitsPerPixel << " bpp, bottom-up " << c.bottomUp);
    HBITMAP source = MakeSection(c.bitsPerPixel, c.bottomUp);
    ASSERT_NE(source, nullptr);
    Bitmap* bitmap = Bitmap::FromHBITMAP(source, nullptr);
    ASSERT_EQ(bitmap->GetLastStatus(), Ok);
    EXPECT_TRUE(DeleteObject(source));  // the image keeps its own copy
    EXPECT_EQ(bitmap->GetPixelFormat(), c.format);
    ASSERT_EQ(bitmap->GetWidth(), 3u);
    ASSERT_EQ(bitmap->GetHeight(), 2u);
    for (INT y = 0; y < 2; ++y) {
      for (INT x = 0; x < 3; ++x) {
        Color got;
        ASSERT_EQ(bitmap->GetPixel(x, y, &got), Ok);
        EXPECT_EQ(got.GetValue(), Expected(x, y)) << x << "," << y;  // the alpha byte ignored
      }
    }
    HBITMAP back = nullptr;
    ASSERT_EQ(bitmap->GetHBITMAP(Color(255, 9, 9, 9), &back), Ok);
    ASSERT_NE(back, nullptr);
    std::vector<DWORD> words = SectionWords(back, 3, 2);
    for (INT y = 0; y < 2; ++y) {
      for (INT x = 0; x < 3; ++x) EXPECT_EQ(words[static_cast<size_t>(y * 3 + x)], Expected(x, y)) << x << "," << y;
    }
    EXPECT_TRUE(DeleteObject(back));
    delete bitmap;
  }
}

TEST_F(GdiBitmapTest, GetHbitmapCompositesOverTheBackgroundPremultiplied) {
  const struct {
    ARGB pixel;
    ARGB background;
    DWORD stored;
  } cases[] = {
      {0x80FF0000u, 0xFF0000FFu, 0xFF80007Fu},  // half red over opaque blue
      {0x80FF0000u, 0x00000000u, 0x80800000u},  // over nothing: premultiplied, alpha kept
      {0x00FFFFFFu, 0xFF102030u, 0xFF102030u},  // a transparent pixel shows the background
      {0xFF405060u, 0x80FFFFFFu, 0xFF405060u},  // an opaque pixel hides it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pixel << " over " << c.background);
    Bitmap bitmap(1, 1, PixelFormat32bppARGB);
    ASSERT_EQ(bitmap.SetPixel(0, 0, Color(c.pixel)), Ok);
    HBITMAP section = nullptr;
    ASSERT_EQ(bitmap.GetHBITMAP(Color(c.background), &section), Ok);
    DWORD stored = SectionWords(section, 1, 1)[0];
    for (int shift = 0; shift < 32; shift += 8) {
      int got = static_cast<int>((stored >> shift) & 0xFF);
      int want = static_cast<int>((c.stored >> shift) & 0xFF);
      EXPECT_LE(std::abs(got - want), 1) << std::hex << stored;
    }
    EXPECT_TRUE(DeleteObject(section));
  }
}

TEST_F(GdiBitmapTest, WhatIsNoBitmapIsRefused) {
  GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(0x1);
  EXPECT_EQ(GdipCreateBitmapFromHBITMAP(nullptr, nullptr, &bitmap), InvalidParameter);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(GdipCreateBitmapFromHBITMAP(reinterpret_cast<HBITMAP>(0x7777), nullptr, &bitmap), InvalidParameter);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(Bitmap(reinterpret_cast<HBITMAP>(brush), nullptr).GetLastStatus(), InvalidParameter);
  DeleteObject(brush);
  HBITMAP section = MakeSection(32, false);
  EXPECT_EQ(GdipCreateBitmapFromHBITMAP(section, nullptr, nullptr), InvalidParameter);
  DeleteObject(section);

  HBITMAP made = reinterpret_cast<HBITMAP>(0x1);
  EXPECT_EQ(GdipCreateHBITMAPFromBitmap(nullptr, &made, 0), InvalidParameter);
  EXPECT_EQ(made, nullptr);
  Bitmap image(2, 2);
  BitmapData data{};
  ASSERT_EQ(image.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
  EXPECT_EQ(image.GetHBITMAP(Color(0), &made), WrongState);
  image.UnlockBits(&data);
  EXPECT_EQ(image.GetHBITMAP(Color(0), nullptr), InvalidParameter);
}

}  // namespace
