#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdiplus_fixture.h"

namespace {

using namespace Gdiplus;

constexpr ARGB kBlack = 0xFF000000u;
constexpr ARGB kWhite = 0xFFFFFFFFu;

// A small white bitmap drawn on in black through the C++ classes, read back as a picture of
// '#' (black), '.' (white) and '+' (anything between).
class ShapeDrawing : public gdiplus_test::GdiplusTest {
 protected:
  void SetUp() override {
    GdiplusTest::SetUp();
    bitmap_ = std::make_unique<Bitmap>(8, 6, PixelFormat32bppARGB);
    graphics_ = std::make_unique<Graphics>(bitmap_.get());
    ASSERT_EQ(graphics_->GetLastStatus(), Ok);
    ASSERT_EQ(graphics_->Clear(Color(kWhite)), Ok);
  }
  void TearDown() override {
    graphics_.reset();
    bitmap_.reset();
    GdiplusTest::TearDown();
  }

  std::vector<std::string> Picture() {
    std::vector<std::string> rows;
    for (int y = 0; y < 6; ++y) {
      std::string row;
      for (int x = 0; x < 8; ++x) {
        Color color;
        bitmap_->GetPixel(x, y, &color);
        row += color.GetValue() == kBlack ? '#' : color.GetValue() == kWhite ? '.' : '+';
      }
      rows.push_back(row);
    }
    return rows;
  }
  ARGB At(int x, int y) {
    Color color;
    bitmap_->GetPixel(x, y, &color);
    return color.GetValue();
  }

  std::unique_ptr<Bitmap> bitmap_;
  std::unique_ptr<Graphics> graphics_;
};

TEST_F(ShapeDrawing, AliasedShapesTakeWholePixels) {
  Pen pen{Color(kBlack)};
  SolidBrush brush{Color(kBlack)};
  const struct {
    const char* name;
    std::function<Status(Graphics&)> draw;
    std::vector<std::string> picture;
  } cases[] = {
      {"filled rectangle: the pixels of [1,4) by [1,3)", [&](Graphics& g) { return g.FillRectangle(&brush, 1, 1, 3, 2); },
       {"........", ".###....", ".###....", "........", "........", "........"}},
      {"filled at fractions: pixels whose centres are inside", [&](Graphics& g) { return g.FillRectangle(&brush, 0.6f, 0.4f, 2.0f, 1.2f); },
       {"........", ".##.....", "........", "........", "........", "........"}},
      {"outline: one pixel wider and taller than the rectangle",
       [&](Graphics& g) { return g.DrawRectangle(&pen, 1, 1, 3, 2); },
       {"........", ".####...", ".#..#...", ".####...", "........", "........"}},
      {"line: both ends included", [&](Graphics& g) { return g.DrawLine(&pen, 1, 4, 6, 4); },
       {"........", "........", "........", "........", ".######.", "........"}},
      {"diagonal line: one pixel per step", [&](Graphics& g) { return g.DrawLine(&pen, Point(0, 0), Point(4, 4)); },
       {"#.......", ".#......", "..#.....", "...#....", "....#...", "........"}},
      {"line reaching far outside: cut at the edges", [&](Graphics& g) { return g.DrawLine(&pen, -100000, 2, 100000, 2); },
       {"........", "........", "########", "........", "........", "........"}},
      {"empty and negative rectangles draw nothing", [&](Graphics& g) {
         g.FillRectangle(&brush, 1, 1, 0, 3);
         return g.FillRectangle(&brush, 4, 4, -2, -2);
       },
       {"........", "........", "........", "........", "........", "........"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graphics_->Clear(Color(kWhite));
    EXPECT_EQ(c.draw(*graphics_), Ok);
    EXPECT_EQ(Picture(), c.picture);
  }
}

TEST_F(ShapeDrawing, AntiAliasingCoversEdgesByTheirShare) {
  Pen pen{Color(kBlack)};
  SolidBrush brush{Color(kBlack)};
  ASSERT_EQ(graphics_->SetSmoothingMode(SmoothingModeAntiAlias), Ok);
  EXPECT_EQ(graphics_->GetSmoothingMode(), SmoothingModeAntiAlias);

  // A one-pixel line along pixel centres covers its row exactly, its ends by half.
  graphics_->DrawLine(&pen, 1, 2, 5, 2);
  EXPECT_EQ(Picture()[2], ".+###+..");
  EXPECT_EQ(At(1, 2), 0xFF7F7F7Fu);
  EXPECT_EQ(Picture()[1], "........");

  // A rectangle at whole coordinates covers the pixels on its edges by half (centres lie on the
  // edges), its corners by a quarter.
  graphics_->Clear(Color(kWhite));
  graphics_->FillRectangle(&brush, 1, 1, 3, 3);
  EXPECT_EQ(At(1, 1), 0xFFBFBFBFu);
  EXPECT_EQ(At(2, 1), 0xFF7F7F7Fu);
  EXPECT_EQ(At(2, 2), kBlack);
  EXPECT_EQ(At(5, 2), kWhite);

  // A diagonal line shades its neighbours partly, never wholly.
  graphics_->Clear(Color(kWhite));
  graphics_->DrawLine(&pen, 0.0f, 0.0f, 7.0f, 5.0f);
  int partial = 0;
  for (const std::string& row : Picture()) partial += static_cast<int>(std::count(row.begin(), row.end(), '+'));
  EXPECT_GT(partial, 7);
}

TEST_F(ShapeDrawing, TranslucentOutlinesBlendEachPixelOnce) {
  Pen pen{Color(0x80000000u), 3.0f};
  ASSERT_EQ(graphics_->DrawRectangle(&pen, 2, 2, 3, 2), Ok);
  // Where the sides meet they are painted once: the corner is as grey as the middle of a side.
  EXPECT_EQ(At(1, 1), At(3, 1));
  EXPECT_EQ(At(3, 1), 0xFF7F7F7Fu);
  EXPECT_EQ(At(3, 3), At(3, 1));  // a 3 pixel pen over a 2 pixel tall rectangle leaves no inside
}

TEST_F(ShapeDrawing, RefusesWhatIsNoPenBrushOrMode) {
  Pen pen{Color(kBlack)};
  SolidBrush brush{Color(kBlack)};
  EXPECT_EQ(graphics_->DrawLine(static_cast<const Pen*>(nullptr), 0, 0, 1, 1), InvalidParameter);
  EXPECT_EQ(graphics_->FillRectangle(static_cast<const Brush*>(nullptr), 0, 0, 1, 1), InvalidParameter);
  EXPECT_EQ(graphics_->GetLastStatus(), InvalidParameter);
  EXPECT_EQ(graphics_->GetLastStatus(), Ok);  // read once
  EXPECT_EQ(graphics_->SetSmoothingMode(SmoothingModeInvalid), InvalidParameter);
  EXPECT_EQ(graphics_->SetInterpolationMode(InterpolationModeInvalid), InvalidParameter);
  GpPen* native = nullptr;
  EXPECT_EQ(GdipCreatePen1(kBlack, -1.0f, UnitPixel, &native), InvalidParameter);
  EXPECT_EQ(GdipCreatePen1(kBlack, 1.0f, UnitInch, &native), NotImplemented);
  EXPECT_EQ(Picture()[0], "........");
}

}  // namespace
