#include "platform/win32/kernel32/drive_map_control.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace platform::win32 {
namespace {

TEST(DriveMap, LettersAreCaseInsensitiveAndBadDrivesAreRefused) {
  DriveMap::Set({{'c', "/tmp/c"}, {'D', "/tmp/d"}});
  ASSERT_TRUE(DriveMap::Find(u'C').has_value());
  EXPECT_EQ(DriveMap::Find(u'c')->folder, "/tmp/c");
  EXPECT_EQ(DriveMap::Find(u'd')->type, DRIVE_FIXED);
  EXPECT_FALSE(DriveMap::Find(u'E').has_value());
  EXPECT_FALSE(DriveMap::Find(u'1').has_value());
  EXPECT_THROW(DriveMap::Set({{'1', "/tmp/x"}}), std::invalid_argument);
  EXPECT_THROW(DriveMap::Set({{'E', "relative/x"}}), std::invalid_argument);
  EXPECT_THROW(DriveMap::Mount(u'?', "/tmp/x"), std::invalid_argument);
  EXPECT_EQ(DriveMap::Snapshot().size(), 2u);  // a refused map changes nothing
  EXPECT_FALSE(DriveMap::Unmount(u'Q'));
  DriveMap::Set({});
}

}  // namespace
}  // namespace platform::win32
