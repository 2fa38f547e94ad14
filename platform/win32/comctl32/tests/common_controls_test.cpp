#include "platform/win32/comctl32/common_controls.h"

#include <gtest/gtest.h>

namespace {

TEST(InitCommonControlsEx, RefusesAStructureOfTheWrongSize) {
  INITCOMMONCONTROLSEX wrong{sizeof(INITCOMMONCONTROLSEX) + 4, ICC_WIN95_CLASSES};
  EXPECT_FALSE(InitCommonControlsEx(&wrong));
  EXPECT_FALSE(InitCommonControlsEx(nullptr));
  INITCOMMONCONTROLSEX right{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&right));
  EXPECT_TRUE(InitCommonControlsEx(&right));  // registering again is no error
}

}  // namespace
