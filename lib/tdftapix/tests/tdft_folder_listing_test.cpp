#include "lib/tdftapix/tdft_folder_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tdftapix/tdft_rp_code.h"
#include "lib/tdftapix/tests/enum_list_reader.h"
#include "platform/base/file_time_control.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "testkit/temp_drives.h"

namespace {

using tdft_test::ReadEnumList;

class TdftFolderListing : public platform::win32::testing::TempDrives {
 protected:
  tdft_test::ReadList List(const std::u16string& folder) {
    TdftEnumList list;
    EXPECT_EQ(TdftListFolder(folder, list), TDFT_RPCODE_SUCCESS);
    return ReadEnumList(list);
  }
};

// Allocations after the first `successes` fail.
class FailingAllocator : public TdftListAllocator {
 public:
  explicit FailingAllocator(int successes) : m_successes(successes) {}
  BYTE* Allocate(size_t bytes) override { return m_successes-- > 0 ? TdftListAllocator::Allocate(bytes) : nullptr; }

 private:
  int m_successes;
};

// An empty drive root (D:) has no "." and ".." either, so its search finds nothing at all.
TEST_F(TdftFolderListing, EmptyFoldersListNoEntries) {
  std::filesystem::create_directories(C("empty"));
  for (const char16_t* folder : {u"C:\\empty", u"C:\\empty\\", u"D:\\"}) {
    TdftEnumList list;
    ASSERT_EQ(TdftListFolder(folder, list), TDFT_RPCODE_SUCCESS);
    EXPECT_EQ(list.size, sizeof(TDFT_ENUM_LIST_HEAD));
    EXPECT_EQ(list.Head()->EntryCount, 0u);
    EXPECT_EQ(list.Head()->EntryBytes, 0u);
  }
}

// Names that begin with a dot are entries like any other; only the folder itself and its parent
// are not listed, in a drive root as in a folder.
TEST_F(TdftFolderListing, DotNamesAreListedLikeAnyOtherName) {
  for (const std::string base : {"", "dots/"}) {  // the root first: the second folder lies in it
    SCOPED_TRACE(base);
    std::filesystem::create_directories(D(base + ".dot folder"));
    WriteHost(D(base + ".config"), "12");
    WriteHost(D(base + ".a"), "");
    WriteHost(D(base + "plain"), "");
    const std::u16string folder = base.empty() ? u"D:\\" : u"D:\\dots";
    const tdft_test::ReadList list = List(folder);
    std::vector<std::u16string> names;
    for (const auto& entry : list.entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u".a", u".config", u".dot folder", u"plain"}));
    ASSERT_EQ(list.entries.size(), 4u);
    EXPECT_EQ(list.entries[1].head.Info.Size, 2u);
    EXPECT_EQ(list.entries[1].head.NameBytes, 16u);
    EXPECT_NE(list.entries[2].head.Info.Attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  }
}

TEST_F(TdftFolderListing, EntriesCarryFlagsAttributesSizeLocalTimesAndRoundedNames) {
  std::filesystem::create_directories(C("f/sub"));
  WriteHost(C("f/abc"), "12345");
  WriteHost(C("f/abcd"), "");
  WriteHost(C("f/" + std::string(255, 'n')), "");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\f\\abc", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  const FILETIME written = platform::UnixTimeToFileTime(1700000000);
  HANDLE file = CreateFileW(u"C:\\f\\abcd", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(file, &written, nullptr, &written));
  Close(file);

  const tdft_test::ReadList with = List(u"C:\\f");
  const tdft_test::ReadList without = List(u"C:\\f\\");
  ASSERT_EQ(with.entries.size(), 4u);
  ASSERT_EQ(without.entries.size(), 4u);
  for (size_t i = 0; i < with.entries.size(); ++i) {
    EXPECT_EQ(with.entries[i].name, without.entries[i].name);
    EXPECT_EQ(with.entries[i].head.Info.ValidFlags, TDFT_FI_LISTING);
    EXPECT_EQ(with.entries[i].head.Info.Attributes & FILE_ATTRIBUTE_DEVICE, 0u);
  }
  struct Expected {
    std::u16string name;
    USHORT nameBytes;
  };
  const Expected expected[] = {{u"abc", 8}, {u"abcd", 16}, {std::u16string(255, u'n'), 512}, {u"sub", 8}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(with.entries[i].name, expected[i].name);
    EXPECT_EQ(with.entries[i].head.NameBytes, expected[i].nameBytes);
  }
  EXPECT_EQ(with.entries[0].head.Info.Attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<ULONG>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(with.entries[0].head.Info.Size, 5u);
  EXPECT_NE(with.entries[3].head.Info.Attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

  FILETIME local{};
  SYSTEMTIME expectedTime{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&written, &local));
  ASSERT_TRUE(FileTimeToSystemTime(&local, &expectedTime));
  for (const SYSTEMTIME& time : {with.entries[1].head.Info.CreationTime, with.entries[1].head.Info.LastWriteTime}) {
    EXPECT_EQ(time.wYear, expectedTime.wYear);
    EXPECT_EQ(time.wHour, expectedTime.wHour);
    EXPECT_EQ(time.wMinute, expectedTime.wMinute);
  }
}

TEST_F(TdftFolderListing, FolderWhosePatternPassesMaxPathIsListedWhole) {
  const std::string first(150, 'a');
  const std::string second(150, 'b');
  std::filesystem::create_directories(C(first + "/" + second));
  WriteHost(C(first + "/" + second + "/inside"), "x");
  const std::u16string folder = u"C:\\" + std::u16string(150, u'a') + u"\\" + std::u16string(150, u'b');
  const tdft_test::ReadList list = List(folder);
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].name, u"inside");
}

TEST_F(TdftFolderListing, SearchFailuresAreMapped) {
  TdftEnumList list;
  EXPECT_EQ(TdftListFolder(u"C:\\missing", list), TDFT_RPCODE_NOT_FOUND);
  EXPECT_EQ(TdftListFolder(u"Q:\\", list), TDFT_RPCODE_NOT_FOUND);
  EXPECT_EQ(list.data, nullptr);
}

// A list that lost entries would look complete to the peer: any failed allocation fails it all.
TEST_F(TdftFolderListing, AnyFailedAllocationFailsTheListing) {
  std::filesystem::create_directories(C("three"));
  for (const char* name : {"a", "b", "c"}) WriteHost(C(std::string("three/") + name), "");
  for (int successes : {0, 1, 2, 3}) {  // records, then the list itself
    FailingAllocator allocator(successes);
    TdftEnumList list;
    EXPECT_EQ(TdftListFolder(u"C:\\three", list, allocator), TDFT_RPCODE_OUT_OF_MEMORY) << successes;
    EXPECT_EQ(list.data, nullptr);
  }
  FailingAllocator enough(4);
  TdftEnumList list;
  EXPECT_EQ(TdftListFolder(u"C:\\three", list, enough), TDFT_RPCODE_SUCCESS);
}

}  // namespace
