#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/gdi32/regions.h"
#include "platform/win32/gdi32/stock_objects.h"

namespace {

using platform::win32::gdi32::RectRegion;

std::vector<RECT> RectsOf(HRGN region) {
  RectRegion value;
  EXPECT_TRUE(platform::win32::gdi32::RegionOf(region, &value));
  return value.Rects();
}

bool Same(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  return RectRegion::FromRects(a) == RectRegion::FromRects(b) && a.size() == b.size();
}

struct CombineCase {
  const char* name;
  RECT a;
  RECT b;
  INT mode;
  INT kind;
  std::vector<RECT> rects;  // canonical: bands top to bottom, left to right
};

// Two overlapping squares, and two that only touch at an edge.
const std::vector<CombineCase> kCombineCases = {
    {"and overlap", {0, 0, 10, 10}, {5, 5, 15, 15}, RGN_AND, SIMPLEREGION, {{5, 5, 10, 10}}},
    {"and apart", {0, 0, 10, 10}, {10, 0, 20, 10}, RGN_AND, NULLREGION, {}},
    {"or overlap", {0, 0, 10, 10}, {5, 5, 15, 15}, RGN_OR, COMPLEXREGION,
     {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
    {"or touching merges", {0, 0, 10, 10}, {10, 0, 20, 10}, RGN_OR, SIMPLEREGION, {{0, 0, 20, 10}}},
    {"or stacked merges", {0, 0, 10, 10}, {0, 10, 10, 20}, RGN_OR, SIMPLEREGION, {{0, 0, 10, 20}}},
    {"xor overlap", {0, 0, 10, 10}, {5, 5, 15, 15}, RGN_XOR, COMPLEXREGION,
     {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}},
    {"xor same", {0, 0, 10, 10}, {0, 0, 10, 10}, RGN_XOR, NULLREGION, {}},
    {"diff overlap", {0, 0, 10, 10}, {5, 5, 15, 15}, RGN_DIFF, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
    {"diff hole", {0, 0, 30, 30}, {10, 10, 20, 20}, RGN_DIFF, COMPLEXREGION,
     {{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}}},
    {"diff all", {5, 5, 10, 10}, {0, 0, 30, 30}, RGN_DIFF, NULLREGION, {}},
    {"copy", {1, 2, 3, 4}, {0, 0, 0, 0}, RGN_COPY, SIMPLEREGION, {{1, 2, 3, 4}}},
};

TEST(RegionTest, CombineRgnGivesTheCanonicalRectanglesAndTheKind) {
  for (const CombineCase& c : kCombineCases) {
    HRGN a = CreateRectRgnIndirect(&c.a);
    HRGN b = CreateRectRgnIndirect(&c.b);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.kind) << c.name;
    std::vector<RECT> rects = RectsOf(out);
    ASSERT_EQ(rects.size(), c.rects.size()) << c.name;
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(rects[i].left, c.rects[i].left) << c.name << " " << i;
      EXPECT_EQ(rects[i].top, c.rects[i].top) << c.name << " " << i;
      EXPECT_EQ(rects[i].right, c.rects[i].right) << c.name << " " << i;
      EXPECT_EQ(rects[i].bottom, c.rects[i].bottom) << c.name << " " << i;
    }
    // The destination may be a source.
    EXPECT_EQ(CombineRgn(a, a, b, c.mode), c.kind) << c.name;
    EXPECT_TRUE(EqualRgn(a, out)) << c.name;
    for (HRGN r : {a, b, out}) EXPECT_TRUE(DeleteObject(r));
  }
}

TEST(RegionTest, CombineRgnFailsOnBadModesAndHandles) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN out = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(out, a, a, 0), ERROR);
  EXPECT_EQ(CombineRgn(out, a, a, 6), ERROR);
  EXPECT_EQ(CombineRgn(out, a, nullptr, RGN_OR), ERROR);
  // A brush is no region, and a deleted region is gone.
  EXPECT_EQ(CombineRgn(out, static_cast<HRGN>(GetStockObject(BLACK_BRUSH)), a, RGN_OR), ERROR);
  HRGN gone = CreateRectRgn(0, 0, 1, 1);
  EXPECT_TRUE(DeleteObject(gone));
  EXPECT_EQ(CombineRgn(out, gone, a, RGN_COPY), ERROR);
  EXPECT_EQ(CombineRgn(gone, a, a, RGN_COPY), ERROR);
  EXPECT_EQ(GetObjectType(gone), 0u);
  DeleteObject(a);
  DeleteObject(out);
}

TEST(RegionTest, QueriesOfARegionWithAHole) {
  HRGN frame = CreateRectRgn(30, 30, 0, 0);  // corners in either order
  HRGN hole = CreateRectRgn(10, 10, 20, 20);
  CombineRgn(frame, frame, hole, RGN_DIFF);
  RECT box{};
  EXPECT_EQ(GetRgnBox(frame, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.bottom, 30);
  EXPECT_TRUE(PtInRegion(frame, 0, 0));
  EXPECT_FALSE(PtInRegion(frame, 15, 15));
  EXPECT_FALSE(PtInRegion(frame, 30, 5)) << "right edges are outside";
  RECT inHole{11, 11, 19, 19};
  RECT acrossEdge{15, 15, 25, 25};
  EXPECT_FALSE(RectInRegion(frame, &inHole));
  EXPECT_TRUE(RectInRegion(frame, &acrossEdge));

  EXPECT_EQ(OffsetRgn(frame, 100, -5), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(frame, 100, -5));
  EXPECT_FALSE(PtInRegion(frame, 115, 10));
  EXPECT_TRUE(SetRectRgn(frame, 0, 0, 0, 0));
  EXPECT_EQ(GetRgnBox(frame, &box), NULLREGION);
  EXPECT_EQ(box.right, 0);
  EXPECT_EQ(GetObjectType(frame), OBJ_REGION);
  DeleteObject(frame);
  DeleteObject(hole);
}

TEST(RegionTest, SameAreaMadeDifferentlyIsEqual) {
  // An L built from a tall and a wide piece, and from the other cut.
  RectRegion one = RectRegion::FromRects({{0, 0, 10, 30}, {0, 20, 30, 30}});
  RectRegion other = RectRegion::FromRects({{0, 0, 10, 20}, {0, 20, 30, 30}, {5, 25, 8, 28}});
  EXPECT_TRUE(one == other);
  EXPECT_TRUE(Same(one.Rects(), {{0, 0, 10, 20}, {0, 20, 30, 30}}));
}

TEST(GdiObjectTest, StockObjectsStayAndDeviceContextsAreNotDeletedAsObjects) {
  HGDIOBJ brush = GetStockObject(WHITE_BRUSH);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), OBJ_PEN);
  EXPECT_EQ(GetObjectType(GetStockObject(SYSTEM_FONT)), OBJ_FONT);
  EXPECT_FALSE(DeleteObject(nullptr));
  HBRUSH own = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_TRUE(DeleteObject(own));
  EXPECT_EQ(GetObjectType(own), 0u);
}

}  // namespace
