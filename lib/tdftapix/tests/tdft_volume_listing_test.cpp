#include "lib/tdftapix/tdft_volume_listing.h"

#include <gtest/gtest.h>

#include "lib/tdftapix/tdft_rp_code.h"
#include "lib/tdftapix/tests/enum_list_reader.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/volumes.h"
#include "testkit/temp_drives.h"

namespace {

class TdftVolumeListing : public platform::win32::testing::TempDrives {};

class NoMemory : public TdftListAllocator {
 public:
  BYTE* Allocate(size_t) override { return nullptr; }
};

TEST_F(TdftVolumeListing, EveryDriveRootIsOneEntry) {
  std::filesystem::create_directories(root_ / "stick");
  platform::win32::DriveMap::Mount(u'E', root_ / "stick", DRIVE_REMOVABLE);
  TdftEnumList list;
  ASSERT_EQ(TdftListVolumes(list), TDFT_RPCODE_SUCCESS);
  const tdft_test::ReadList read = tdft_test::ReadEnumList(list);
  ASSERT_EQ(read.entries.size(), 3u);
  const struct {
    std::u16string root;
    ULONG type;
    std::u16string fileSystem;
  } expected[] = {{u"C:\\", DRIVE_FIXED, u"NTFS"}, {u"D:\\", DRIVE_FIXED, u"NTFS"}, {u"E:\\", DRIVE_REMOVABLE, u"FAT32"}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& info = reinterpret_cast<const TDFT_VOLUME_INFO&>(read.entries[i].head.Info);
    EXPECT_EQ(read.entries[i].name, expected[i].root);
    EXPECT_EQ(read.entries[i].head.NameBytes, 8u);
    EXPECT_EQ(info.ValidFlags, TDFT_VI_VALID);
    EXPECT_EQ(info.Attributes, static_cast<ULONG>(FILE_ATTRIBUTE_DEVICE));
    EXPECT_EQ(info.DriveType, expected[i].type);
    EXPECT_EQ(std::u16string(info.FileSystem), expected[i].fileSystem);
    EXPECT_GT(info.TotalBytes, 0u);
    EXPECT_LE(info.FreeBytesAvailable, info.TotalBytes);
  }
}

TEST_F(TdftVolumeListing, NoDrivesAndNoMemory) {
  platform::win32::DriveMap::Set({});
  TdftEnumList list;
  const BYTE empty = TdftListVolumes(list);
  EXPECT_TRUE(empty == TDFT_RPCODE_FAIL || (empty == TDFT_RPCODE_SUCCESS && list.Head()->EntryCount == 0));
  NoMemory none;
  EXPECT_EQ(TdftListVolumes(list, none), TDFT_RPCODE_OUT_OF_MEMORY);
}

}  // namespace
