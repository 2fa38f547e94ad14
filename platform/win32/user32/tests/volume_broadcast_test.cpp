#include "platform/win32/user32/volume_broadcast.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/user32/tests/device_change_recorder.h"

using namespace user32_test;
using platform::win32::DriveMap;

namespace {

TEST(VolumeBroadcastTest, DriveMapChangesArriveAtTopLevelWindowsOnly) {
  RecordingWindow topLevel;
  RecordingWindow messageOnly(HWND_MESSAGE);
  auto folder = std::filesystem::temp_directory_path();

  DriveMap::Mount(u'q', folder);
  DriveMap::Unmount(u'Q');
  DriveMap::Mount(u'Q', folder);
  DriveMap::Mount(u'Q', folder / "elsewhere");  // the letter on another folder: it leaves, then arrives
  DriveMap::Unmount(u'Q');
  DriveMap::Unmount(u'Q');  // not mapped: no change, nothing sent

  const UINT expected[] = {DBT_DEVICEARRIVAL,        DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL,
                           DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL,        DBT_DEVICEREMOVECOMPLETE};
  std::vector<SeenDeviceEvent> seen = topLevel.Recorder().Seen();
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].event, expected[i]) << i;
    const auto& volume = seen[i].As<DEV_BROADCAST_VOLUME>();
    EXPECT_EQ(volume.dbcv_size, sizeof(DEV_BROADCAST_VOLUME));
    EXPECT_EQ(volume.dbcv_devicetype, DBT_DEVTYP_VOLUME);
    EXPECT_EQ(volume.dbcv_unitmask, 1u << (u'Q' - u'A'));
    EXPECT_EQ(volume.dbcv_flags, 0);
  }
  EXPECT_TRUE(messageOnly.Recorder().Events().empty());
}

TEST(VolumeBroadcastTest, OneBroadcastEachWayCarriesEveryLetterOfAChange) {
  RecordingWindow window;
  auto folder = std::filesystem::temp_directory_path();
  DriveMap::Mount(u'R', folder);
  DriveMap::Set({{'C', folder}, {'S', folder}, {'T', folder}});  // R leaves, C, S and T arrive

  std::vector<SeenDeviceEvent> seen = window.Recorder().Seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(seen[1].As<DEV_BROADCAST_VOLUME>().dbcv_unitmask, 1u << (u'R' - u'A'));
  EXPECT_EQ(seen[2].event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(seen[2].As<DEV_BROADCAST_VOLUME>().dbcv_unitmask,
            (1u << (u'C' - u'A')) | (1u << (u'S' - u'A')) | (1u << (u'T' - u'A')));
  DriveMap::Set({});
}

}  // namespace
