#include "platform/win32/user32/rectangles.h"

#include <gtest/gtest.h>

#include "window_test_support.h"

namespace {

using user32_test::Same;

TEST(Rectangles, IntersectAndUnionGiveZerosWhenEmpty) {
  struct Case {
    RECT a, b;
    BOOL intersects;
    RECT intersection, unionRect;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, TRUE, {5, 5, 10, 10}, {0, 0, 20, 20}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {}, {0, 0, 20, 10}},  // touching edges share no pixel
      {{0, 0, 10, 10}, {3, 3, 3, 8}, FALSE, {}, {0, 0, 10, 10}},     // an empty operand adds nothing
      {{5, 5, 5, 5}, {1, 1, 1, 9}, FALSE, {}, {}},
  };
  for (const Case& c : cases) {
    RECT out{-1, -1, -1, -1};
    EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.intersects);
    EXPECT_TRUE(Same(out, c.intersection));
    UnionRect(&out, &c.a, &c.b);
    EXPECT_TRUE(Same(out, c.unionRect));
  }
}

TEST(Rectangles, SubtractRemovesOnlyWhatLeavesARectangle) {
  RECT a{0, 0, 10, 10};
  struct Case {
    RECT b;
    RECT left;
  } cases[] = {
      {{-5, -5, 4, 15}, {4, 0, 10, 10}},  // covers the left side
      {{6, -1, 12, 11}, {0, 0, 6, 10}},   // the right side
      {{-1, -1, 11, 3}, {0, 3, 10, 10}},  // the top
      {{-1, 8, 11, 11}, {0, 0, 10, 8}},   // the bottom
      {{2, 2, 4, 4}, {0, 0, 10, 10}},     // a hole is no rectangle: nothing taken
      {{20, 20, 30, 30}, {0, 0, 10, 10}},
      {{-1, -1, 11, 11}, {}},
  };
  for (const Case& c : cases) {
    RECT out{};
    EXPECT_EQ(SubtractRect(&out, &a, &c.b), IsRectEmpty(&c.left) ? FALSE : TRUE);
    EXPECT_TRUE(Same(out, c.left)) << out.left << "," << out.top << "," << out.right << "," << out.bottom;
  }
}

TEST(Rectangles, PointsOnTheFarEdgesAreOutside) {
  RECT r{0, 0, 10, 5};
  EXPECT_TRUE(PtInRect(&r, POINT{0, 0}));
  EXPECT_TRUE(PtInRect(&r, POINT{9, 4}));
  EXPECT_FALSE(PtInRect(&r, POINT{10, 4}));
  EXPECT_FALSE(PtInRect(&r, POINT{9, 5}));
  EXPECT_FALSE(PtInRect(nullptr, POINT{1, 1}));
  InflateRect(&r, 2, -1);
  EXPECT_TRUE(Same(r, RECT{-2, 1, 12, 4}));
  EXPECT_FALSE(CopyRect(nullptr, &r));
}

}  // namespace
