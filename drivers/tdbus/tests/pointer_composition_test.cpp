// Drawing the pointer into a region: the alpha rule (0, 255 and in between), the replace and XOR
// forms of converted monochrome and colour shapes, the 16-bit path's alpha-only rule, and the part
// of a pointer that overlaps the region.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "drivers/tdbus/pointer_composition.h"

namespace {

TEST(PointerComposition, PixelRules) {
  struct Case {
    const char* what;
    ULONG screen, pointer, format, result;
  };
  const Case cases[] = {
      {"alpha 0 leaves the screen", 0x00123456, 0x00FFFFFF, 4, 0x00123456},
      {"alpha 255", 0x00000000, 0xFF80FF10, 4, 0xFF7FFE0F},
      {"alpha 255 over white", 0x00FFFFFF, 0xFF000000, 4, 0xFF000000},
      {"alpha 128", 0x00FF0080, 0x800000FF, 4, 0x807E00BF},
      {"alpha 64", 0x00C8C8C8, 0x40404040, 4, 0x40A5A5A5},
      {"mask: top byte 0 replaces", 0x00123456, 0x00ABCDEF, 8, 0x00ABCDEF},
      {"mask: black replaces", 0x00123456, 0x00000000, 8, 0x00000000},
      {"mask: 0xFF000000 leaves the colour", 0x00123456, 0xFF000000, 8, 0xFF123456},
      {"mask: 0xFFFFFFFF inverts", 0x00123456, 0xFFFFFFFF, 8, 0xFFEDCBA9},
      {"other formats are not drawn", 0x00123456, 0xFFFFFFFF, 3, 0x00123456},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposePointerPixel(c.screen, c.pointer, c.format), c.result) << c.what;
}

// A 2 x 2 pointer over a 4 x 3 region, in 24 and 32 bits, at positions that put all of it, part
// of it or none of it in the region.
TEST(PointerComposition, DrawsTheOverlappingPart) {
  // Inverting corners, transparent elsewhere, with a row pitch of 3 pixels.
  const ULONG image[] = {0xFFFFFFFF, 0xFF000000, 0, 0xFF000000, 0xFFFFFFFF, 0};
  const POINTER_IMAGE pointer{image, 2, 2, 12, kPointerMaskFormat};
  const FRAME_RECT region{100, 50, 104, 53};
  struct Case {
    LONG x, y;
    bool drawn;
    std::vector<int> inverted;  // indexes of region pixels whose colour is inverted
  };
  const Case cases[] = {
      {100, 50, true, {0, 5}},
      {103, 52, true, {11}},   // only its top-left pixel lies in the region
      {99, 49, true, {0}},     // only its bottom-right pixel
      {104, 50, false, {}},    // right of the region
      {100, 53, false, {}},    // below it
  };
  for (ULONG bytesPerPixel : {3u, 4u}) {
    for (const Case& c : cases) {
      std::vector<UCHAR> pixels(12 * bytesPerPixel, 0x11);
      EXPECT_EQ(ComposePointer(pixels.data(), region, bytesPerPixel, pointer, c.x, c.y, false), c.drawn);
      for (int i = 0; i < 12; ++i) {
        const bool inverted = std::find(c.inverted.begin(), c.inverted.end(), i) != c.inverted.end();
        for (ULONG k = 0; k < 3; ++k)
          EXPECT_EQ(pixels[i * bytesPerPixel + k], inverted ? 0xEE : 0x11)
              << bytesPerPixel << " bytes, pointer at " << c.x << "," << c.y << " pixel " << i;
      }
    }
  }
}

TEST(PointerComposition, SixteenBitPathBlendsAlphaPointersOnly) {
  const ULONG alpha[] = {0xFF204060};
  const ULONG mask[] = {0xFFFFFFFF};
  const FRAME_RECT region{0, 0, 1, 1};
  std::vector<UCHAR> pixels(4, 0);
  EXPECT_FALSE(ComposePointer(pixels.data(), region, 4, POINTER_IMAGE{mask, 1, 1, 4, kPointerMaskFormat}, 0, 0, true));
  EXPECT_EQ(pixels, std::vector<UCHAR>(4, 0));
  EXPECT_TRUE(ComposePointer(pixels.data(), region, 4, POINTER_IMAGE{alpha, 1, 1, 4, kPointerAlphaFormat}, 0, 0, true));
  EXPECT_EQ(pixels, (std::vector<UCHAR>{0x5F, 0x3F, 0x1F, 0xFF}));
  EXPECT_FALSE(ComposePointer(pixels.data(), region, 4, POINTER_IMAGE{nullptr, 1, 1, 4, kPointerAlphaFormat}, 0, 0, false));
}

}  // namespace
