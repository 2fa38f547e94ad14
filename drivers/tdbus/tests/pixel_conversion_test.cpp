// Pixel conversions of the frame sender: 32 to 24 bits, 5-6-5 to and from 32 bits, and the
// rotation of a region and of its pixels.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/tdbus/pixel_conversion.h"

namespace {

TEST(PixelConversion, ThirtyTwoToTwentyFourKeepsTheFirstThreeBytesAndDropsPitchPadding) {
  // 2 x 2 pixels in rows of 12 bytes (4 bytes of padding each).
  const UCHAR surface[] = {1, 2, 3, 0xAA, 4, 5, 6, 0xBB, 0xEE, 0xEE, 0xEE, 0xEE,
                           7, 8, 9, 0xCC, 10, 11, 12, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE};
  UCHAR out[12] = {};
  Convert32To24(surface, 12, 2, 2, out);
  EXPECT_EQ(std::vector<UCHAR>(out, out + 12), (std::vector<UCHAR>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(PixelConversion, FiveSixFiveValues) {
  struct Case {
    USHORT p16;
    ULONG p32;
  };
  const Case cases[] = {
      {0x0000, 0x00000000}, {0xFFFF, 0x00F8FCF8}, {0xF800, 0x00F80000},
      {0x07E0, 0x0000FC00}, {0x001F, 0x000000F8}, {0x1234, 0x001044A0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expand565(c.p16), c.p32) << std::hex << c.p16;
    EXPECT_EQ(Pack565(c.p32), c.p16) << std::hex << c.p32;
  }
  // Packing drops the low bits of each channel and the top byte.
  EXPECT_EQ(Pack565(0xFFFFFFFF), 0xFFFF);
  EXPECT_EQ(Pack565(0x00070307), 0x0000);

  const USHORT region[] = {0xF800, 0x07E0, 0xBEEF /* padding */, 0x001F, 0xFFFF, 0xBEEF};
  ULONG wide[4] = {};
  Expand565Region(reinterpret_cast<const UCHAR*>(region), 6, 2, 2, wide);
  EXPECT_EQ(std::vector<ULONG>(wide, wide + 4), (std::vector<ULONG>{0xF80000, 0xFC00, 0xF8, 0xF8FCF8}));
  USHORT back[4] = {};
  Pack565Region(wide, 2, 2, back);
  EXPECT_EQ(std::vector<USHORT>(back, back + 4), (std::vector<USHORT>{0xF800, 0x07E0, 0x001F, 0xFFFF}));
}

TEST(PixelConversion, RotatesAThreeByTwoImage) {
  // Pixels named by their (column, row): 0x00 0x10 0x20 / 0x01 0x11 0x21.
  const UCHAR image[] = {0x00, 0x10, 0x20, 0x01, 0x11, 0x21};
  struct Case {
    ULONG rotation;
    std::vector<UCHAR> rotated;
  };
  const Case cases[] = {
      {0, {0x00, 0x10, 0x20, 0x01, 0x11, 0x21}},
      {1, {0x01, 0x00, 0x11, 0x10, 0x21, 0x20}},  // 2 x 3, a quarter turn clockwise
      {2, {0x21, 0x11, 0x01, 0x20, 0x10, 0x00}},
      {3, {0x20, 0x21, 0x10, 0x11, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    std::vector<UCHAR> out(6);
    EXPECT_TRUE(RotateRegion(image, 3, 2, 1, c.rotation, out.data())) << c.rotation;
    EXPECT_EQ(out, c.rotated) << c.rotation;
  }
  // Wider pixels move whole.
  const ULONG wide[] = {0xA0A1A2A3, 0xB0B1B2B3, 0xC0C1C2C3, 0xD0D1D2D3, 0xE0E1E2E3, 0xF0F1F2F3};
  ULONG turned[6] = {};
  EXPECT_TRUE(RotateRegion(reinterpret_cast<const UCHAR*>(wide), 3, 2, 4, 1, reinterpret_cast<UCHAR*>(turned)));
  EXPECT_EQ(std::vector<ULONG>(turned, turned + 6),
            (std::vector<ULONG>{0xD0D1D2D3, 0xA0A1A2A3, 0xE0E1E2E3, 0xB0B1B2B3, 0xF0F1F2F3, 0xC0C1C2C3}));
}

TEST(PixelConversion, RotatedRectangles) {
  struct Case {
    FRAME_RECT region;
    ULONG width, height, rotation;
    FRAME_RECT rotated;
  };
  const Case cases[] = {
      {{0, 0, 64, 16}, 1080, 1920, 1, {1904, 0, 1920, 64}},
      {{0, 0, 64, 16}, 1080, 1920, 2, {1016, 1904, 1080, 1920}},
      {{0, 0, 64, 16}, 1080, 1920, 3, {0, 1016, 16, 1080}},
      {{100, 200, 164, 216}, 1920, 1080, 0, {100, 200, 164, 216}},
  };
  for (const Case& c : cases) {
    FRAME_RECT rotated{};
    EXPECT_TRUE(RotatedRect(c.region, c.width, c.height, c.rotation, &rotated)) << c.rotation;
    EXPECT_EQ(rotated, c.rotated) << c.rotation;
  }
}

TEST(PixelConversion, RotationAboveThreeIsRefused) {
  const UCHAR image[6] = {1, 2, 3, 4, 5, 6};
  UCHAR out[6] = {9, 9, 9, 9, 9, 9};
  FRAME_RECT rotated{7, 7, 7, 7};
  EXPECT_FALSE(RotateRegion(image, 3, 2, 1, 4, out));
  EXPECT_FALSE(RotateRegion(image, 3, 2, 5, 1, out));
  EXPECT_FALSE(RotatedRect(FRAME_RECT{0, 0, 3, 2}, 3, 2, 4, &rotated));
  EXPECT_EQ(std::vector<UCHAR>(out, out + 6), std::vector<UCHAR>(6, 9));
  EXPECT_EQ(rotated, (FRAME_RECT{7, 7, 7, 7}));
}

}  // namespace
