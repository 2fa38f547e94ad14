#include "platform/win32/kernel32/volumes_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/kernel32/last_error.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

class Volumes : public testing::TempDrives {
 protected:
  // The drive roots of every listed volume, as the volume listing of the file transfer finds them.
  std::vector<std::string> ListedRoots() {
    std::vector<std::string> roots;
    WCHAR name[64];
    HANDLE search = FindFirstVolumeW(name, 64);
    if (search == INVALID_HANDLE_VALUE) return roots;
    do {
      WCHAR paths[16];
      DWORD length = 0;
      EXPECT_TRUE(GetVolumePathNamesForVolumeNameW(name, paths, 16, &length));
      EXPECT_EQ(length, 5u);
      roots.push_back(NarrowUtf16(paths));
    } while (FindNextVolumeW(search, name, 64));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindVolumeClose(search));
    return roots;
  }
};

TEST_F(Volumes, ListOnlyTheMappedDrivesAndFollowChanges) {
  EXPECT_EQ(ListedRoots(), (std::vector<std::string>{"C:\\", "D:\\"}));
  std::vector<DriveMapChange> changes;
  int observer = DriveMap::AddObserver([&](const DriveMapChange& change) { changes.push_back(change); });
  std::filesystem::create_directories(root_ / "stick");
  DriveMap::Mount(u'e', root_ / "stick", DRIVE_REMOVABLE);
  EXPECT_EQ(ListedRoots(), (std::vector<std::string>{"C:\\", "D:\\", "E:\\"}));
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4));
  EXPECT_EQ(GetDriveTypeW(u"E:\\"), DRIVE_REMOVABLE);
  ASSERT_TRUE(DriveMap::Unmount(u'E'));
  EXPECT_EQ(ListedRoots(), (std::vector<std::string>{"C:\\", "D:\\"}));
  DriveMap::RemoveObserver(observer);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].arrived, std::vector<WCHAR>{u'E'});
  EXPECT_TRUE(changes[0].removed.empty());
  EXPECT_EQ(changes[1].removed, std::vector<WCHAR>{u'E'});
}

TEST_F(Volumes, NamesAndBuffers) {
  WCHAR name[64];
  ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(u"c:\\", name, 64));
  EXPECT_EQ(std::u16string(name), VolumeNameOf(u'C'));
  EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(u"C:", name, 64));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(u"Q:\\", name, 64));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(u"C:\\", name, 10));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

  WCHAR paths[4];
  DWORD length = 0;
  EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(VolumeNameOf(u'D').c_str(), paths, 4, &length));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 5u);
  EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(VolumeNameOf(u'Q').c_str(), paths, 4, &length));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  WCHAR drives[16];
  EXPECT_EQ(GetLogicalDriveStringsW(8, drives), 9u);  // too small: the size needed
  ASSERT_EQ(GetLogicalDriveStringsW(16, drives), 8u);
  EXPECT_EQ(std::u16string(drives, 9), std::u16string(u"C:\\\0D:\\\0\0", 9));
}

TEST_F(Volumes, DriveTypeInformationAndSpace) {
  struct Case {
    const char16_t* root;
    UINT type;
  } cases[] = {{u"C:\\", DRIVE_FIXED}, {u"d:", DRIVE_FIXED},           {u"C:/", DRIVE_FIXED}, {u"Q:\\", DRIVE_NO_ROOT_DIR},
               {u"C:\\Windows\\", DRIVE_NO_ROOT_DIR}, {nullptr, DRIVE_NO_ROOT_DIR}};
  for (const Case& c : cases) EXPECT_EQ(GetDriveTypeW(c.root), c.type) << (c.root ? NarrowUtf16(c.root) : "null");

  WCHAR label[64], fileSystem[64];
  DWORD serial = 0, component = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationW(u"C:\\", label, 64, &serial, &component, &flags, fileSystem, 64));
  EXPECT_EQ(std::u16string(fileSystem), u"NTFS");
  EXPECT_EQ(component, 255u);
  DWORD serialByName = 0;
  ASSERT_TRUE(GetVolumeInformationW(VolumeNameOf(u'C').c_str(), nullptr, 0, &serialByName, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(serialByName, serial);
  EXPECT_FALSE(GetVolumeInformationW(u"Q:\\", label, 64, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  ULARGE_INTEGER available, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(available.QuadPart, free.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
}

}  // namespace
}  // namespace platform::win32
