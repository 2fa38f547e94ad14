#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdiplus_fixture.h"
#include "platform/win32/gdi32/device_context.h"

namespace {

using namespace Gdiplus;
namespace gdi32 = platform::win32::gdi32;

constexpr LONG kWidth = 10;
constexpr LONG kHeight = 6;

// The window surface every window DC of these tests draws on: the client area's origin lies at
// (2, 1) on it.
struct TestSurface {
  std::vector<BYTE> memory;
  gdi32::PixelSurface surface;
};
TestSurface* surface = nullptr;

bool ProvideSurface(HWND, gdi32::DcOrigin, gdi32::SurfaceView* view) {
  view->surface = surface->surface;
  view->offset = POINT{2, 1};
  return true;
}

class DcDrawing : public gdiplus_test::GdiplusTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    GdiplusTest::SetUp();
    // The parameter: a 24 bpp bottom-up surface, or a 32 bpp top-down one.
    bool bottomUp = GetParam();
    owned_.surface.bitsPerPixel = bottomUp ? 24 : 32;
    LONG stride = bottomUp ? (kWidth * 3 + 3) / 4 * 4 : kWidth * 4;
    owned_.memory.assign(static_cast<size_t>(stride * kHeight), 0xFF);
    owned_.surface.width = kWidth;
    owned_.surface.height = kHeight;
    owned_.surface.stride = bottomUp ? -stride : stride;
    owned_.surface.top = bottomUp ? owned_.memory.data() + stride * (kHeight - 1) : owned_.memory.data();
    surface = &owned_;
    gdi32::SetWindowSurfaceProvider(ProvideSurface);
    // The window manager lets the DC draw on [0, 6) by [0, 4) of its client area.
    dc_ = gdi32::NewWindowDC(reinterpret_cast<HWND>(0x1234), gdi32::DcOrigin::Client,
                             gdi32::RectRegion(RECT{0, 0, 6, 4}));
  }
  void TearDown() override {
    gdi32::DeleteWindowDC(dc_);
    gdi32::SetWindowSurfaceProvider(nullptr);
    surface = nullptr;
    GdiplusTest::TearDown();
  }

  // '#' black, '.' white, '+' anything else, rows of the surface.
  std::vector<std::string> Picture() const {
    std::vector<std::string> rows;
    for (LONG y = 0; y < kHeight; ++y) {
      std::string row;
      for (LONG x = 0; x < kWidth; ++x) {
        DWORD pixel = owned_.surface.Read(x, y) & 0xFFFFFFu;
        row += pixel == 0 ? '#' : pixel == 0xFFFFFFu ? '.' : '+';
      }
      rows.push_back(row);
    }
    return rows;
  }

  TestSurface owned_;
  HDC dc_ = nullptr;
};

TEST_P(DcDrawing, FillsLandOnTheSurfaceClippedToWhatTheDcMayDrawOn) {
  Graphics graphics(dc_);
  ASSERT_EQ(graphics.GetLastStatus(), Ok);
  SolidBrush black{Color(0xFF000000u)};
  ASSERT_EQ(graphics.FillRectangle(&black, -50, -50, 100, 100), Ok);
  EXPECT_EQ(Picture(), (std::vector<std::string>{
                           "..........",
                           "..######..",
                           "..######..",
                           "..######..",
                           "..######..",
                           "..........",
                       }));
}

TEST_P(DcDrawing, LogicalCoordinatesAndTheClipRegionOfTheDcApply) {
  SetViewportOrgEx(dc_, 1, 1, nullptr);
  IntersectClipRect(dc_, -1, -1, 3, 2);  // logical: device [0, 4) by [0, 3)
  ExcludeClipRect(dc_, 0, 0, 1, 1);      // logical: device (1, 1)
  Graphics graphics(dc_);
  SolidBrush black{Color(0xFF000000u)};
  ASSERT_EQ(graphics.FillRectangle(&black, -1, -1, 2, 2), Ok);  // device [0, 2) by [0, 2)
  EXPECT_EQ(Picture(), (std::vector<std::string>{
                           "..........",
                           "..##......",
                           "..#.......",
                           "..........",
                           "..........",
                           "..........",
                       }));
  // Clear takes every pixel the DC may draw on, whatever the viewport origin.
  ASSERT_EQ(graphics.Clear(Color(0xFF000000u)), Ok);
  EXPECT_EQ(Picture(), (std::vector<std::string>{
                           "..........",
                           "..####....",
                           "..#.##....",
                           "..####....",
                           "..........",
                           "..........",
                       }));
}

TEST_P(DcDrawing, ImagesAndLinesComposeOverTheSurface) {
  Graphics graphics(dc_);
  Bitmap image(2, 1, PixelFormat32bppARGB);
  image.SetPixel(0, 0, Color(0xFF000000u));
  image.SetPixel(1, 0, Color(0x80000000u));
  ASSERT_EQ(graphics.DrawImage(&image, 0, 0), Ok);
  Pen pen{Color(0xFF000000u)};
  ASSERT_EQ(graphics.DrawLine(&pen, 0, 3, 20, 3), Ok);  // cut at the DC's right edge
  EXPECT_EQ(Picture(), (std::vector<std::string>{
                           "..........",
                           "..#+......",
                           "..........",
                           "..........",
                           "..######..",
                           "..........",
                       }));
  EXPECT_EQ(owned_.surface.Read(3, 1) & 0xFFFFFFu, 0x7F7F7Fu);
}

TEST_P(DcDrawing, ADcThatIsGoneOrDrawsNowhereIsNoFailureOfDrawing) {
  GpGraphics* graphics = nullptr;
  EXPECT_EQ(GdipCreateFromHDC(reinterpret_cast<HDC>(0x5678), &graphics), OutOfMemory);
  ASSERT_EQ(GdipCreateFromHDC(dc_, &graphics), Ok);
  gdi32::SetWindowSurfaceProvider(nullptr);
  EXPECT_EQ(GdipGraphicsClear(graphics, 0xFF000000u), Ok);
  EXPECT_EQ(Picture()[1], "..........");
  gdi32::DeleteWindowDC(dc_);
  EXPECT_EQ(GdipGraphicsClear(graphics, 0xFF000000u), Win32Error);
  EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
  dc_ = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Surfaces, DcDrawing, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "BottomUp24" : "TopDown32";
                         });

}  // namespace
