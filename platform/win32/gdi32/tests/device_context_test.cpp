#include <gtest/gtest.h>

#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/gdi32/regions.h"
#include "platform/win32/gdi32/stock_objects.h"

namespace {

namespace gdi32 = platform::win32::gdi32;
using gdi32::RectRegion;

HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234)); }

struct DcFixture : ::testing::Test {
  // What the window manager lets the DC draw on: a 100 x 50 area less a 10 x 10 corner.
  HDC dc = gdi32::NewWindowDC(
      FakeWindow(), gdi32::DcOrigin::Client,
      RectRegion::Combine(RectRegion(RECT{0, 0, 100, 50}), RectRegion(RECT{90, 40, 100, 50}), RectRegion::Operation::Diff));
  ~DcFixture() override { EXPECT_TRUE(gdi32::DeleteWindowDC(dc)); }
};

TEST_F(DcFixture, ClipBoxIsTheVisibleRegionWithinTheClipRegionInLogicalCoordinates) {
  RECT box{};
  EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 100);
  EXPECT_EQ(IntersectClipRect(dc, 10, 10, 200, 20), SIMPLEREGION);
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.right, 100) << "never beyond what the window manager gave";
  SetViewportOrgEx(dc, 5, 0, nullptr);
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(ExcludeClipRect(dc, 5, 10, 95, 20), NULLREGION);
  EXPECT_EQ(GetClipBox(dc, &box), NULLREGION);
}

TEST_F(DcFixture, SaveDcAndRestoreDcBringBackClipColoursAndObjects) {
  HRGN region = CreateRectRgn(0, 0, 20, 20);
  EXPECT_EQ(GetClipRgn(dc, region), 0) << "no clip region at first";
  EXPECT_EQ(SaveDC(dc), 1);
  SelectClipRgn(dc, region);
  SetTextColor(dc, RGB(9, 9, 9));
  HGDIOBJ before = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(before, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SaveDC(dc), 2);
  IntersectClipRect(dc, 0, 0, 5, 5);
  EXPECT_TRUE(RestoreDC(dc, -1));
  RECT box{};
  GetClipBox(dc, &box);
  EXPECT_EQ(box.right, 20);
  EXPECT_TRUE(RestoreDC(dc, 1));
  EXPECT_EQ(GetClipRgn(dc, region), 0);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_BRUSH)), GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(RestoreDC(dc, 1)) << "nothing left to restore";
  DeleteObject(region);
}

TEST_F(DcFixture, RecordedFillsAreClippedToWhatTheDcMayDrawOn) {
  gdi32::TakeRecordedFills();
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  IntersectClipRect(dc, 0, 0, 50, 50);
  EXPECT_TRUE(gdi32::RecordFill(dc, RECT{-10, -10, 1000, 1000}, brush));
  std::vector<gdi32::FillRecord> fills = gdi32::TakeRecordedFills();
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].window, FakeWindow());
  EXPECT_EQ(fills[0].rect.right, 50);
  EXPECT_EQ(fills[0].rect.bottom, 50);
  EXPECT_EQ(fills[0].brush, brush);
  EXPECT_FALSE(gdi32::RecordFill(static_cast<HDC>(GetStockObject(WHITE_BRUSH)), RECT{}, brush));
  DeleteObject(brush);
}

}  // namespace
