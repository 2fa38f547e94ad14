#include "platform/win32/kernel32/win32_path.h"

#include <gtest/gtest.h>

#include "platform/win32/kernel32/current_directory.h"

#include "platform/base/winerror.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

struct PathCase {
  std::u16string input;
  DWORD error;
  std::u16string text;  // normalised form when accepted
};

class PathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRules, ParseAsWindowsDoes) {
  const PathCase& c = GetParam();
  WindowsPath path;
  EXPECT_EQ(ParseWindowsPath(c.input, path), c.error);
  if (c.error == ERROR_SUCCESS) { EXPECT_EQ(path.Text(), c.text); }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathRules,
    ::testing::Values(
        PathCase{u"C:\\a\\b", ERROR_SUCCESS, u"C:\\a\\b"}, PathCase{u"c:/a/b", ERROR_SUCCESS, u"C:\\a\\b"},
        PathCase{u"C:\\", ERROR_SUCCESS, u"C:\\"}, PathCase{u"C:\\a\\", ERROR_SUCCESS, u"C:\\a"},
        PathCase{u"C:\\a\\.\\b\\..\\c", ERROR_SUCCESS, u"C:\\a\\c"},
        PathCase{u"C:\\..\\..\\a", ERROR_SUCCESS, u"C:\\a"}, PathCase{u"C:\\a\\..\\..", ERROR_SUCCESS, u"C:\\"},
        PathCase{u"C:\\a\\\\b", ERROR_SUCCESS, u"C:\\a\\b"}, PathCase{u"C:\\dir. .\\b. ", ERROR_SUCCESS, u"C:\\dir\\b"},
        PathCase{u"C:\\a\\...", ERROR_SUCCESS, u"C:\\a"}, PathCase{u"C:\\ lead", ERROR_SUCCESS, u"C:\\ lead"},
        PathCase{u"C:\\COM10", ERROR_SUCCESS, u"C:\\COM10"}, PathCase{u"C:\\console", ERROR_SUCCESS, u"C:\\console"},
        PathCase{u"C:\\nul_file", ERROR_SUCCESS, u"C:\\nul_file"},
        PathCase{u"\\\\?\\C:\\a. ", ERROR_SUCCESS, u"C:\\a. "}, PathCase{u"\\\\?\\C:\\CON", ERROR_SUCCESS, u"C:\\CON"},
        PathCase{u"\\\\?\\C:\\a\\..\\b", ERROR_INVALID_NAME, u""}, PathCase{u"\\\\?\\C:/a", ERROR_INVALID_NAME, u""},
        PathCase{u"\\\\?\\UNC\\server\\share", ERROR_INVALID_NAME, u""},
        PathCase{u"\\\\.\\C:\\a", ERROR_INVALID_NAME, u""}, PathCase{u"\\\\server\\share\\a", ERROR_INVALID_NAME, u""},
        PathCase{u"//server/share/a", ERROR_INVALID_NAME, u""}, PathCase{u"1:\\a", ERROR_INVALID_NAME, u""},
        PathCase{u"C:\\NUL", ERROR_INVALID_NAME, u""}, PathCase{u"C:\\a\\con.txt", ERROR_INVALID_NAME, u""},
        PathCase{u"C:\\Com1", ERROR_INVALID_NAME, u""}, PathCase{u"C:\\lpt9.log", ERROR_INVALID_NAME, u""},
        PathCase{u"C:\\aux .txt", ERROR_INVALID_NAME, u""}, PathCase{u"C:\\prn\\x", ERROR_INVALID_NAME, u""},
        PathCase{u"C:\\a<b", ERROR_INVALID_NAME, u""}, PathCase{u"C:\\a>b", ERROR_INVALID_NAME, u""},
        PathCase{u"C:\\a:b", ERROR_INVALID_NAME, u""}, PathCase{u"C:\\a\"b", ERROR_INVALID_NAME, u""},
        PathCase{u"C:\\a|b", ERROR_INVALID_NAME, u""}, PathCase{u"C:\\a?b", ERROR_INVALID_NAME, u""},
        PathCase{u"C:\\a*b", ERROR_INVALID_NAME, u""}, PathCase{u"C:\\a\x01" u"b", ERROR_INVALID_NAME, u""},
        PathCase{u"", ERROR_PATH_NOT_FOUND, u""},
        PathCase{u"C:\\" + std::u16string(256, u'x'), ERROR_SUCCESS, u"C:\\" + std::u16string(256, u'x')},
        PathCase{u"C:\\" + std::u16string(257, u'x'), ERROR_FILENAME_EXCED_RANGE, u""},
        PathCase{u"C:\\" + std::u16string(300, u'x') + u"\\..", ERROR_SUCCESS, u"C:\\"},
        PathCase{u"\\\\?\\C:\\" + std::u16string(200, u'x') + u"\\" + std::u16string(200, u'y'), ERROR_SUCCESS,
                 u"C:\\" + std::u16string(200, u'x') + u"\\" + std::u16string(200, u'y')}));

// Paths that are not whole are taken in the current folder, and can climb no higher than its
// drive's root; another drive's relative path starts at that drive's root.
TEST(PathRules, RelativePathsAreTakenInTheCurrentFolder) {
  const std::u16string before = CurrentDirectory();
  AdoptCurrentDirectory(u"C:\\work\\here");
  struct Case {
    const char16_t* text;
    DWORD error;
    const char16_t* meant;
  } cases[] = {{u"foo\\bar", ERROR_SUCCESS, u"C:\\work\\here\\foo\\bar"},
               {u".\\foo", ERROR_SUCCESS, u"C:\\work\\here\\foo"},
               {u"..\\..\\..\\..\\x", ERROR_SUCCESS, u"C:\\x"},
               {u"\\foo", ERROR_SUCCESS, u"C:\\foo"},
               {u"C:foo", ERROR_SUCCESS, u"C:\\work\\here\\foo"},
               {u"c:", ERROR_SUCCESS, u"C:\\work\\here"},
               {u"D:foo", ERROR_SUCCESS, u"D:\\foo"},
               {u"foo\\con.txt", ERROR_INVALID_NAME, u""},
               {u"\\\\server\\share", ERROR_INVALID_NAME, u""}};
  for (const Case& c : cases) {
    WindowsPath path;
    EXPECT_EQ(ParseWindowsPath(c.text, path), c.error) << NarrowUtf16(c.text);
    if (c.error == ERROR_SUCCESS) {
      EXPECT_EQ(path.Text(), c.meant) << NarrowUtf16(c.text);
    }
  }
  AdoptCurrentDirectory(before);
}

// The separator at the end is no name, yet says that only a folder can be meant.
TEST(PathRules, ASeparatorAtTheEndIsKept) {
  struct Case {
    const char16_t* text;
    bool trailingSeparator;
  } cases[] = {{u"C:\\a\\", true},         {u"c:/a/", true},          {u"C:\\a\\\\", true},
               {u"C:\\a\\b\\..\\", true}, {u"C:\\a\\.\\", true},  {u"\\\\?\\C:\\a\\", true},
               {u"C:\\a", false},          {u"C:\\a\\.", false},     {u"C:\\a\\b\\..", false},
               {u"C:\\", false},           {u"C:\\a\\..\\", false},  {u"\\\\?\\C:\\", false}};
  for (const Case& c : cases) {
    WindowsPath path;
    ASSERT_EQ(ParseWindowsPath(c.text, path), ERROR_SUCCESS) << NarrowUtf16(c.text);
    EXPECT_EQ(path.trailingSeparator, c.trailingSeparator) << NarrowUtf16(c.text);
    EXPECT_FALSE(path.Parent().trailingSeparator) << NarrowUtf16(c.text);
  }
}

TEST(PathRules, DevicePathsAreToldApartFromFilePaths) {
  struct Case {
    const char16_t* text;
    bool device;
  } cases[] = {{u"\\\\.\\COM1", true},   {u"\\\\?\\usb#vid_1234#5&1\\DmaSet0", true}, {u"\\\\?\\C:\\x", false},
               {u"C:\\x", false},       {u"\\\\server\\share", false},            {nullptr, false}};
  for (const Case& c : cases) EXPECT_EQ(IsDevicePath(c.text), c.device) << (c.text ? NarrowUtf16(c.text) : "null");
}

using HostPaths = testing::TempDrives;

TEST_F(HostPaths, ExistingNamesMatchWithoutRegardToCase) {
  std::filesystem::create_directories(C("Folder"));
  WriteHost(C("Folder/File.txt"), "x");
  WindowsPath path;
  std::filesystem::path host;
  ASSERT_EQ(ResolveWindowsPath(u"c:\\FOLDER\\file.TXT", path, host), ERROR_SUCCESS);
  EXPECT_EQ(host, C("Folder/File.txt"));
  ASSERT_EQ(ResolveWindowsPath(u"C:\\folder\\New\\Name.txt", path, host), ERROR_SUCCESS);
  EXPECT_EQ(host, C("Folder/New/Name.txt"));  // what does not exist keeps its spelling
}

TEST_F(HostPaths, UnmappedDriveIsPathNotFound) {
  WindowsPath path;
  std::filesystem::path host;
  EXPECT_EQ(ResolveWindowsPath(u"Q:\\a", path, host), ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace platform::win32
