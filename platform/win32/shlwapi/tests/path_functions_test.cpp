// The path text helpers on the paths programs hand them: file names, folders, roots that must
// stay whole, and texts with nothing to remove.
#include "platform/win32/shlwapi/path_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/utf16_text.h"

namespace {

using platform::NarrowUtf16;

struct Case {
  const char16_t* path;
  const char16_t* result;
};

std::u16string Applied(void(WINAPI* apply)(LPWSTR), const char16_t* path) {
  WCHAR buffer[MAX_PATH] = {};
  std::u16string(path).copy(buffer, MAX_PATH - 1);
  apply(buffer);
  return buffer;
}

TEST(PathFunctions, StripPathLeavesTheLastElement) {
  const Case cases[] = {
      {u"C:\\dir\\file.txt", u"file.txt"}, {u"C:\\dir\\", u"dir\\"}, {u"C:\\", u"C:\\"},
      {u"file.txt", u"file.txt"},          {u"C:file.txt", u"file.txt"}, {u"\\\\server\\share\\a", u"a"},
      {u"C:/dir/file", u"file"},           {u"", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NarrowUtf16(Applied(PathStripPathW, c.path)), NarrowUtf16(c.result)) << NarrowUtf16(c.path);
}

TEST(PathFunctions, RemoveFileSpecKeepsTheFolderAndTheRoot) {
  struct RemoveCase {
    const char16_t* path;
    const char16_t* result;
    BOOL removed;
  } cases[] = {
      {u"C:\\dir\\file.txt", u"C:\\dir", TRUE},
      {u"C:\\file.txt", u"C:\\", TRUE},
      {u"C:\\dir\\", u"C:\\dir", TRUE},
      {u"C:\\", u"C:\\", FALSE},
      {u"file.txt", u"", TRUE},
      {u"", u"", FALSE},
      {u"\\file", u"\\", TRUE},
      {u"\\\\server\\share\\file", u"\\\\server\\share", TRUE},
      {u"\\\\server\\share", u"\\\\server\\share", FALSE},
  };
  for (const auto& c : cases) {
    WCHAR buffer[MAX_PATH] = {};
    std::u16string(c.path).copy(buffer, MAX_PATH - 1);
    EXPECT_EQ(PathRemoveFileSpecW(buffer), c.removed) << NarrowUtf16(c.path);
    EXPECT_EQ(NarrowUtf16(buffer), NarrowUtf16(c.result)) << NarrowUtf16(c.path);
  }
}

TEST(PathFunctions, RemoveBackslashSparesTheRootAndPointsAtTheEnd) {
  WCHAR folder[MAX_PATH] = u"C:\\dir\\";
  LPWSTR end = PathRemoveBackslashW(folder);
  EXPECT_EQ(NarrowUtf16(folder), "C:\\dir");
  EXPECT_EQ(end, folder + 6);
  EXPECT_EQ(*end, u'\0');

  WCHAR root[MAX_PATH] = u"C:\\";
  end = PathRemoveBackslashW(root);
  EXPECT_EQ(NarrowUtf16(root), "C:\\");
  EXPECT_EQ(end, root + 2);  // the last character, left as it was

  WCHAR plain[MAX_PATH] = u"C:\\dir";
  EXPECT_EQ(PathRemoveBackslashW(plain), plain + 5);
  EXPECT_EQ(NarrowUtf16(plain), "C:\\dir");
  EXPECT_EQ(PathRemoveBackslashW(nullptr), nullptr);
}

}  // namespace
