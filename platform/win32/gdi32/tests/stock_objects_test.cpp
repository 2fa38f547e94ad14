#include <gtest/gtest.h>

#include "platform/win32/gdi32/stock_objects.h"

TEST(StockObjects, KnownIndicesGiveOneFixedHandleEachAndOthersNone) {
  HGDIOBJ black = GetStockObject(BLACK_BRUSH);
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);
  EXPECT_NE(GetStockObject(0), black);
  EXPECT_NE(GetStockObject(19), nullptr);
  for (INT unknown : {-1, 9, 20}) EXPECT_EQ(GetStockObject(unknown), nullptr) << unknown;
}
