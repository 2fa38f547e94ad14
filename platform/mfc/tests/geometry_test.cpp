#include "platform/mfc/geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(Geometry, RectOperatorsFollowTheRectangleFunctions) {
  CRect r(10, 20, 110, 70);
  EXPECT_EQ(r.Width(), 100);
  EXPECT_EQ(r.Height(), 50);
  EXPECT_EQ(r.CenterPoint(), CPoint(60, 45));
  EXPECT_EQ(r.Size(), CSize(100, 50));
  EXPECT_EQ(r & CRect(100, 60, 200, 200), CRect(100, 60, 110, 70));
  EXPECT_TRUE((r & CRect(110, 0, 120, 10)).IsRectNull()) << "no overlap gives the null rectangle";
  EXPECT_EQ(r | CRect(0, 0, 5, 5), CRect(0, 0, 110, 70));
  EXPECT_EQ(r + CPoint(1, 2), CRect(11, 22, 111, 72));
  CRect moved(r);
  moved.MoveToXY(0, 0);
  EXPECT_EQ(moved, CRect(0, 0, 100, 50));
  moved.DeflateRect(1, 2, 3, 4);
  EXPECT_EQ(moved, CRect(1, 2, 97, 46));
  CRect flipped(50, 40, 10, 0);
  EXPECT_TRUE(flipped.IsRectEmpty());
  flipped.NormalizeRect();
  EXPECT_EQ(flipped, CRect(10, 0, 50, 40));
  EXPECT_FALSE(r.PtInRect(CPoint(110, 30)));
}

TEST(Geometry, APointFromAMessageKeepsItsSign) {
  LPARAM packed = static_cast<LPARAM>((static_cast<unsigned>(static_cast<WORD>(-3)) << 16) | static_cast<WORD>(-20));
  EXPECT_EQ(CPoint(packed), CPoint(-20, -3));
  EXPECT_EQ(CPoint(5, 5) - CPoint(2, 1), CSize(3, 4));
}

}  // namespace
