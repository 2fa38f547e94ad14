// The copy fixture's tree comparison: two trees built alike are the same, and each kind of change
// to one of them - a byte, a time, an attribute, an entry missing or added - is named with the
// entry it is in.
#include "testkit/file_tree.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/file_time_control.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/temp_drives.h"

namespace {

using tdft_test::TreeLayout;

const TreeLayout kLayout{{u"sub"},
                         {{u"a.bin", 0x400003, FILE_ATTRIBUTE_NORMAL},
                          {u"sub\\b.txt", 10, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}}};

void Overwrite(const std::u16string& path, LONG offset) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME creation{}, lastWrite{};
  ASSERT_TRUE(GetFileTime(file, &creation, nullptr, &lastWrite));
  BYTE byte = 0;
  DWORD done = 0;
  SetFilePointer(file, offset, nullptr, FILE_BEGIN);
  ASSERT_TRUE(ReadFile(file, &byte, 1, &done, nullptr));
  byte ^= 0x01;
  SetFilePointer(file, offset, nullptr, FILE_BEGIN);
  ASSERT_TRUE(WriteFile(file, &byte, 1, &done, nullptr));
  ASSERT_TRUE(SetFileTime(file, &creation, nullptr, &lastWrite));
  CloseHandle(file);
}

void ShiftTimes(const std::u16string& path, LONGLONG creation, LONGLONG lastWrite) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME times[2];
  ASSERT_TRUE(GetFileTime(file, &times[0], nullptr, &times[1]));
  times[0] = platform::UInt64ToFileTime(platform::FileTimeToUInt64(times[0]) + creation);
  times[1] = platform::UInt64ToFileTime(platform::FileTimeToUInt64(times[1]) + lastWrite);
  ASSERT_TRUE(SetFileTime(file, &times[0], nullptr, &times[1]));
  CloseHandle(file);
}

class FileTree : public platform::win32::testing::TempDrives {};

TEST_F(FileTree, TreesBuiltAlikeAreTheSame) {
  ASSERT_EQ(tdft_test::BuildTree(u"C:\\one", kLayout), "");
  ASSERT_EQ(tdft_test::BuildTree(u"D:\\two", kLayout), "");
  EXPECT_EQ(tdft_test::CompareTrees(u"C:\\one", u"D:\\two"), "");
  EXPECT_EQ(GetFileAttributesW(u"D:\\two\\sub\\b.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(tdft_test::BuildTree(u"C:\\one", kLayout).rfind("cannot make C:\\one", 0), 0u);
}

TEST_F(FileTree, TheFirstDifferenceIsNamed) {
  const struct {
    const char* change;
    std::function<void()> make;
    std::string difference;
  } cases[] = {
      {"a byte past the first chunk", [] { Overwrite(u"D:\\two\\a.bin", 0x400001); },
       "a.bin: bytes differ from offset 4194305"},
      {"the last byte", [] { Overwrite(u"D:\\two\\a.bin", 0x400002); }, "a.bin: bytes differ from offset 4194306"},
      {"a millisecond of the last write",
       [] { ShiftTimes(u"D:\\two\\a.bin", 0, 10000); }, "a.bin: last-write time"},
      {"the creation time", [] { ShiftTimes(u"D:\\two\\a.bin", -10000, 0); }, "a.bin: creation time"},
      {"an attribute",
       [] { ASSERT_TRUE(SetFileAttributesW(u"D:\\two\\sub\\b.txt", FILE_ATTRIBUTE_READONLY)); },
       "sub\\b.txt: attributes 3 here, 1 there"},
      {"a missing file",
       [] {
         ASSERT_TRUE(SetFileAttributesW(u"D:\\two\\sub\\b.txt", FILE_ATTRIBUTE_NORMAL));
         ASSERT_TRUE(DeleteFileW(u"D:\\two\\sub\\b.txt"));
       },
       "sub\\b.txt: missing there"},
      {"an extra folder", [] { ASSERT_TRUE(CreateDirectoryW(u"D:\\two\\sub\\more", nullptr)); },
       "sub\\more: only there"},
  };
  ASSERT_EQ(tdft_test::BuildTree(u"C:\\one", kLayout), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    ASSERT_EQ(tdft_test::BuildTree(u"D:\\two", kLayout), "");
    c.make();
    EXPECT_EQ(tdft_test::CompareTrees(u"C:\\one", u"D:\\two").rfind(c.difference, 0), 0u)
        << tdft_test::CompareTrees(u"C:\\one", u"D:\\two");
    std::filesystem::remove_all(D("two"));
  }
}

}  // namespace
