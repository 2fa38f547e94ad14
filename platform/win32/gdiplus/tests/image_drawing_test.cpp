#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gdiplus_fixture.h"

namespace {

using namespace Gdiplus;
using gdiplus_test::Pixels;

int Channel(ARGB color, int shift) { return static_cast<int>(color >> shift & 0xFF); }

void ExpectNear(ARGB got, ARGB expected, int tolerance, int x, int y) {
  for (int shift : {24, 16, 8, 0}) {
    EXPECT_NEAR(Channel(got, shift), Channel(expected, shift), tolerance)
        << "at " << x << "," << y << std::hex << " got " << got << " expected " << expected;
  }
}

ColorMatrix Greying() {
  ColorMatrix m{};
  for (int column = 0; column < 3; ++column) {
    m.m[0][column] = 0.299f;
    m.m[1][column] = 0.587f;
    m.m[2][column] = 0.114f;
  }
  m.m[3][3] = 1.0f;
  m.m[4][4] = 1.0f;
  return m;
}

// A bitmap to draw on, filled with one colour, and its Graphics.
class ImageDrawing : public gdiplus_test::GdiplusTest {
 protected:
  void MakeTarget(int width, int height, ARGB background, PixelFormat format = PixelFormat32bppARGB) {
    width_ = width;
    ASSERT_EQ(GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &target_), Ok);
    ASSERT_EQ(GdipGetImageGraphicsContext(target_, &graphics_), Ok);
    ASSERT_EQ(GdipGraphicsClear(graphics_, background), Ok);
  }
  GpBitmap* Image(const Pixels& pixels, int width, int height) {
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) GdipBitmapSetPixel(bitmap, x, y, pixels[static_cast<size_t>(y * width + x)]);
    }
    return bitmap;
  }
  ARGB At(int x, int y) {
    ARGB color = 0;
    EXPECT_EQ(GdipBitmapGetPixel(target_, x, y, &color), Ok);
    return color;
  }
  Pixels Row(int y, int from, int count) {
    Pixels row;
    for (int x = from; x < from + count; ++x) row.push_back(At(x, y));
    return row;
  }

  GpBitmap* target_ = nullptr;
  GpGraphics* graphics_ = nullptr;
  int width_ = 0;
};

// The PNG with alpha, greyed by a colour matrix and drawn over white, pixel by pixel against the
// colour computed here: grey from the non-premultiplied colour, then SourceOver.
TEST_F(ImageDrawing, APngWithAlphaGreyedByAColorMatrixComposesOverItsBackground) {
  const int w = 12, h = 10;
  Pixels source = gdiplus_test::TestPattern(w, h, true);
  GpBitmap* picture = LoadFromBytes(gdiplus_test::EncodePng(source, w, h, true));
  ASSERT_NE(picture, nullptr);
  MakeTarget(w + 4, h + 4, Color::White);
  GpImageAttributes* greying = nullptr;
  ASSERT_EQ(GdipCreateImageAttributes(&greying), Ok);
  ColorMatrix grey = Greying();
  ASSERT_EQ(GdipSetImageAttributesColorMatrix(greying, ColorAdjustTypeDefault, TRUE, &grey, nullptr,
                                              ColorMatrixFlagsDefault),
            Ok);
  ASSERT_EQ(GdipDrawImageRectRectI(graphics_, picture, 2, 2, w, h, 0, 0, w, h, UnitPixel, greying, nullptr, nullptr),
            Ok);

  for (int y = 0; y < h + 4; ++y) {
    for (int x = 0; x < w + 4; ++x) {
      ARGB expected = 0xFFFFFFFFu;
      if (x >= 2 && y >= 2 && x < w + 2 && y < h + 2) {
        ARGB s = source[static_cast<size_t>((y - 2) * w + (x - 2))];
        double luminance = 0.299 * Channel(s, 16) + 0.587 * Channel(s, 8) + 0.114 * Channel(s, 0);
        double alpha = Channel(s, 24) / 255.0;
        ARGB v = static_cast<ARGB>(std::lround(luminance * alpha + 255.0 * (1 - alpha)));
        expected = 0xFF000000u | v << 16 | v << 8 | v;
      }
      ExpectNear(At(x, y), expected, 2, x, y);
    }
  }
  GdipDisposeImageAttributes(greying);
}

TEST_F(ImageDrawing, ScalesByNearestNeighbourOrBilinearly) {
  const ARGB black = 0xFF000000u, white = 0xFFFFFFFFu;
  GpBitmap* pair = Image({black, white}, 2, 1);
  const struct {
    const char* name;
    InterpolationMode mode;
    INT x, width;  // destination
    Pixels row;    // the target's row 0 from x = 0, over a red background
  } cases[] = {
      {"nearest, twice as wide", InterpolationModeNearestNeighbor, 0, 4, {black, black, white, white, 0xFFFF0000u}},
      {"bilinear, own size", InterpolationModeBilinear, 1, 2, {0xFFFF0000u, black, white, 0xFFFF0000u, 0xFFFF0000u}},
      // Centres of the four pixels sample 0.25, 0.75, 1.25, 1.75: edges repeated, the middle
      // a quarter and three quarters of the way.
      {"bilinear, twice as wide", InterpolationModeHighQualityBilinear, 0, 4, {black, 0xFF404040u, 0xFFBFBFBFu, white, 0xFFFF0000u}},
      {"nearest, mirrored", InterpolationModeNearestNeighbor, 4, -4, {white, white, black, black, 0xFFFF0000u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTarget(5, 1, 0xFFFF0000u);
    ASSERT_EQ(GdipSetInterpolationMode(graphics_, c.mode), Ok);
    ASSERT_EQ(GdipDrawImageRectI(graphics_, pair, c.x, 0, c.width, 1), Ok);
    Pixels row = Row(0, 0, 5);
    for (int x = 0; x < 5; ++x) ExpectNear(row[static_cast<size_t>(x)], c.row[static_cast<size_t>(x)], 1, x, 0);
    GdipDeleteGraphics(graphics_);
    GdipDisposeImage(target_);
  }
}

TEST_F(ImageDrawing, ColourKeysLeaveTheBackgroundWhereTheImageMatches) {
  const ARGB magenta = 0xFFFF00FFu, nearMagenta = 0xFFF808F0u, blue = 0xFF0000FFu, halfRed = 0x80FF0000u;
  GpBitmap* image = Image({magenta, nearMagenta, blue, halfRed}, 4, 1);
  MakeTarget(4, 1, 0xFF00FF00u);
  GpImageAttributes* keyed = nullptr;
  ASSERT_EQ(GdipCreateImageAttributes(&keyed), Ok);
  // The key of the bitmap category replaces the default one's for images.
  ASSERT_EQ(GdipSetImageAttributesColorKeys(keyed, ColorAdjustTypeDefault, TRUE, 0xFF000000u, 0xFFFFFFFFu), Ok);
  ASSERT_EQ(GdipSetImageAttributesColorKeys(keyed, ColorAdjustTypeBitmap, TRUE, 0xFFF000E0u, 0xFFFF10FFu), Ok);
  ASSERT_EQ(GdipDrawImageRectRectI(graphics_, image, 0, 0, 4, 1, 0, 0, 4, 1, UnitPixel, keyed, nullptr, nullptr), Ok);
  EXPECT_EQ(Row(0, 0, 4), (Pixels{0xFF00FF00u, 0xFF00FF00u, blue, 0xFF807F00u}));
  EXPECT_EQ(GdipSetImageAttributesColorKeys(keyed, ColorAdjustTypeAny, TRUE, 0, 0), InvalidParameter);
  GdipDisposeImageAttributes(keyed);
}

TEST_F(ImageDrawing, SkipGraysLeavesGreyPixelsAsTheyAre) {
  const ARGB grey = 0xFF808080u, red = 0xFFFF0000u;
  GpBitmap* image = Image({grey, red}, 2, 1);
  MakeTarget(2, 1, 0xFF000000u);
  ColorMatrix toBlue{};
  toBlue.m[0][2] = 1.0f;  // red becomes blue
  toBlue.m[3][3] = 1.0f;
  toBlue.m[4][4] = 1.0f;
  GpImageAttributes* attributes = nullptr;
  ASSERT_EQ(GdipCreateImageAttributes(&attributes), Ok);
  ASSERT_EQ(GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeBitmap, TRUE, &toBlue, nullptr,
                                              ColorMatrixFlagsSkipGrays),
            Ok);
  ASSERT_EQ(GdipDrawImageRectRectI(graphics_, image, 0, 0, 2, 1, 0, 0, 2, 1, UnitPixel, attributes, nullptr, nullptr),
            Ok);
  EXPECT_EQ(Row(0, 0, 2), (Pixels{grey, 0xFF0000FFu}));
  EXPECT_EQ(GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeBitmap, TRUE, &toBlue, nullptr,
                                              ColorMatrixFlagsAltGray),
            InvalidParameter);  // no grey matrix
  GdipDisposeImageAttributes(attributes);
}

TEST_F(ImageDrawing, TranslucentOverTranslucentKeepsNonPremultipliedColour) {
  GpBitmap* image = Image({0x80FF0000u}, 1, 1);
  MakeTarget(2, 1, 0x800000FFu);
  ASSERT_EQ(GdipDrawImageI(graphics_, image, 0, 0), Ok);
  // Alpha 128 + 128 * 127/255 = 192; red 128 of 192, blue 64 of 192, as non-premultiplied.
  ExpectNear(At(0, 0), 0xC0AA0055u, 1, 0, 0);
  EXPECT_EQ(At(1, 0), 0x800000FFu);
}

TEST_F(ImageDrawing, RefusesWhatItCannotDraw) {
  GpBitmap* image = Image({0xFFFFFFFFu}, 1, 1);
  MakeTarget(2, 2, 0);
  EXPECT_EQ(GdipDrawImageRectRectI(graphics_, image, 0, 0, 1, 1, 0, 0, 1, 1, UnitInch, nullptr, nullptr, nullptr),
            NotImplemented);
  DrawImageAbort abort = [](void*) -> BOOL { return TRUE; };
  EXPECT_EQ(GdipDrawImageRectRectI(graphics_, image, 0, 0, 1, 1, 0, 0, 1, 1, UnitPixel, nullptr, abort, nullptr),
            Aborted);
  EXPECT_EQ(GdipDrawImageI(graphics_, nullptr, 0, 0), InvalidParameter);
  EXPECT_EQ(GdipDrawImageRectRectI(graphics_, image, 0, 0, 1, 1, 0, 0, 1, 1, UnitPixel,
                                   reinterpret_cast<GpImageAttributes*>(image), nullptr, nullptr),
            InvalidParameter);
  BitmapData data{};
  ASSERT_EQ(GdipBitmapLockBits(image, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
  EXPECT_EQ(GdipDrawImageI(graphics_, image, 0, 0), WrongState);
  GdipBitmapUnlockBits(image, &data);
  EXPECT_EQ(At(0, 0), 0u);  // nothing was drawn
  // Drawn far outside, or from a rectangle beside the image, it draws nothing and succeeds.
  EXPECT_EQ(GdipDrawImageRectI(graphics_, image, -1000000, 0, 3, 3), Ok);
  EXPECT_EQ(GdipDrawImageRectRectI(graphics_, image, 0, 0, 2, 2, 5, 5, 1, 1, UnitPixel, nullptr, nullptr, nullptr), Ok);
  EXPECT_EQ(At(0, 0), 0u);
}

TEST_F(ImageDrawing, AGraphicsKeepsItsImageAliveAfterTheImageIsDisposed) {
  MakeTarget(2, 2, 0xFF000000u);
  ASSERT_EQ(GdipDisposeImage(target_), Ok);
  GpBitmap* image = Image({0xFFFFFFFFu}, 1, 1);
  EXPECT_EQ(GdipDrawImageI(graphics_, image, 1, 1), Ok);
  EXPECT_EQ(GdipGraphicsClear(graphics_, 0xFF00FF00u), Ok);
  EXPECT_EQ(GdipDeleteGraphics(graphics_), Ok);
}

}  // namespace
