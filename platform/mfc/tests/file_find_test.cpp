#include "platform/mfc/file_find.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "testkit/temp_drives.h"

namespace {

class FileFind : public platform::win32::testing::TempDrives {};

struct Entry {
  std::u16string path;
  bool dots, folder, hidden;
  ULONGLONG length;
};

std::vector<Entry> ListAll(LPCWSTR pattern) {
  std::vector<Entry> entries;
  CFileFind finder;
  for (BOOL more = finder.FindFile(pattern); more;) {
    more = finder.FindNextFile();
    entries.push_back(Entry{std::u16string(finder.GetFilePath().View()), finder.IsDots() != FALSE,
                            finder.IsDirectory() != FALSE, finder.IsHidden() != FALSE, finder.GetLength()});
  }
  return entries;
}

TEST_F(FileFind, ListsDotsHiddenFilesAndLongNamesWithTheirPaths) {
  const std::string longName(200, 'n');
  ASSERT_TRUE(CreateDirectoryW(u"C:\\dir", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\dir\\sub", nullptr));
  WriteHost(C("dir/a.txt"), "12345");
  WriteHost(C("dir/secret.bin"), "x");
  WriteHost(C("dir/" + longName + ".dat"), "");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\dir\\secret.bin", FILE_ATTRIBUTE_HIDDEN));

  std::vector<Entry> entries = ListAll(u"C:\\dir\\*.*");
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].path, u"C:\\dir\\.");
  EXPECT_TRUE(entries[0].dots && entries[1].dots);
  const std::u16string longPath = u"C:\\dir\\" + std::u16string(longName.begin(), longName.end()) + u".dat";
  std::vector<std::u16string> rest;
  for (size_t i = 2; i < entries.size(); ++i) {
    EXPECT_FALSE(entries[i].dots);
    rest.push_back(entries[i].path);
  }
  EXPECT_EQ(rest, (std::vector<std::u16string>{u"C:\\dir\\a.txt", longPath, u"C:\\dir\\secret.bin", u"C:\\dir\\sub"}));
  EXPECT_EQ(entries[2].length, 5u);
  EXPECT_TRUE(entries[4].hidden);
  EXPECT_TRUE(entries[5].folder);
}

TEST_F(FileFind, NoMatchLeavesNothingCurrent) {
  CFileFind finder;
  EXPECT_FALSE(finder.FindFile(u"C:\\missing\\*.txt"));
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(finder.FindNextFile());
  EXPECT_TRUE(finder.GetFilePath().IsEmpty());
  EXPECT_FALSE(finder.IsDirectory());
}

TEST_F(FileFind, ASingleFileIsCurrentAfterTheLastFindNextFile) {
  WriteHost(C("report.final.doc"), "abc");
  CFileFind finder;
  ASSERT_TRUE(finder.FindFile(u"C:\\report.final.doc"));
  EXPECT_FALSE(finder.FindNextFile()) << "no entry after this one";
  EXPECT_EQ(finder.GetFilePath(), CString(u"C:\\report.final.doc"));
  EXPECT_EQ(finder.GetFileTitle(), CString(u"report.final"));
  EXPECT_EQ(finder.GetRoot(), CString(u"C:\\"));
  FILETIME written{};
  EXPECT_TRUE(finder.GetLastWriteTime(&written));
  EXPECT_NE(written.dwLowDateTime | written.dwHighDateTime, 0u);
}

}  // namespace
