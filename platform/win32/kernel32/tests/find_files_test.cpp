#include "platform/win32/kernel32/find_files_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/last_error.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

class Find : public testing::TempDrives {
 protected:
  // Names listed for `pattern`, or the error of FindFirstFileW.
  std::vector<std::string> List(const std::u16string& pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
      if (error) *error = GetLastError();
      return names;
    }
    do names.push_back(NarrowUtf16(data.cFileName));
    while (FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    if (error) *error = ERROR_SUCCESS;
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_F(Find, PatternsAndDotEntries) {
  std::filesystem::create_directories(C("dir/sub"));
  std::filesystem::create_directories(C("empty"));
  WriteHost(C("dir/b.txt"), "12345");
  WriteHost(C("dir/A.log"), "");
  WriteHost(C("dir/.hidden"), "");
  struct Case {
    std::u16string pattern;
    Names names;
  } cases[] = {
      {u"C:\\dir\\*", {".", "..", ".hidden", "A.log", "b.txt", "sub"}},
      {u"C:\\dir\\*.*", {".", "..", ".hidden", "A.log", "b.txt", "sub"}},
      {u"C:/DIR/*.TXT", {"b.txt"}},
      {u"C:\\dir\\?.log", {"A.log"}},
      {u"C:\\dir\\*b*", {"b.txt", "sub"}},
      {u"C:\\dir\\B.TXT", {"b.txt"}},
      {u"C:\\empty\\*", {".", ".."}},
      {u"C:\\*", {"dir", "empty"}},  // a drive root has no "." or ".."
      {u"C:\\dir", {"dir"}},
  };
  for (const Case& c : cases) EXPECT_EQ(List(c.pattern), c.names) << NarrowUtf16(c.pattern);
}

TEST_F(Find, EntryData) {
  std::filesystem::create_directories(C("dir/sub"));
  WriteHost(C("dir/file.bin"), std::string(70000, 'x'));
  ASSERT_TRUE(SetFileAttributesW(u"C:\\dir\\file.bin", FILE_ATTRIBUTE_HIDDEN));
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"C:\\dir\\file.bin", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, DWORD{FILE_ATTRIBUTE_HIDDEN});
  EXPECT_EQ(data.nFileSizeLow, 70000u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_TRUE(FindClose(h));
  h = FindFirstFileW(u"C:\\dir\\s*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, DWORD{FILE_ATTRIBUTE_DIRECTORY});
  EXPECT_TRUE(FindClose(h));
}

TEST_F(Find, Failures) {
  std::filesystem::create_directories(C("dir"));
  struct Case {
    std::u16string pattern;
    DWORD error;
  } cases[] = {
      {u"C:\\dir\\*.none", ERROR_FILE_NOT_FOUND}, {u"C:\\missing\\*", ERROR_PATH_NOT_FOUND},
      {u"C:\\dir\\", ERROR_FILE_NOT_FOUND},       {u"C:\\dir\\a|b", ERROR_INVALID_NAME},
      {u"*", ERROR_INVALID_NAME},                 {u"Q:\\*", ERROR_PATH_NOT_FOUND},
      {u"C:\\" + std::u16string(256, u'x'), ERROR_FILE_NOT_FOUND},  // 259 characters: still a path
      {u"C:\\" + std::u16string(257, u'x'), ERROR_FILENAME_EXCED_RANGE},
      {u"C:\\dir\\" + std::u16string(252, u'x'), ERROR_FILE_NOT_FOUND},
      {u"C:\\dir\\" + std::u16string(253, u'x'), ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Case& c : cases) {
    DWORD error = 0;
    EXPECT_TRUE(List(c.pattern, &error).empty()) << NarrowUtf16(c.pattern);
    EXPECT_EQ(error, c.error) << NarrowUtf16(c.pattern);
  }
  ScopedVerifierCapture capture;
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_TRUE(capture.Saw("FindClose"));
}

TEST(Wildcards, Table) {
  struct Case {
    std::u16string_view pattern, name;
    bool matches;
  } cases[] = {
      {u"*", u"", true},         {u"*.*", u"noext", true}, {u"a*c", u"abbbc", true}, {u"a*c", u"abcd", false},
      {u"*.txt", u"X.TXT", true}, {u"?", u"ab", false},     {u"a?c", u"abc", true},   {u"*a*a", u"banana", true},
      {u"abc", u"ABC", true},     {u"abc", u"abd", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << NarrowUtf16(std::u16string(c.pattern)) << " "
                                                             << NarrowUtf16(std::u16string(c.name));
}

}  // namespace
}  // namespace platform::win32
