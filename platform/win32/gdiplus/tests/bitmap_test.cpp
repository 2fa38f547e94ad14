#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gdiplus_fixture.h"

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
