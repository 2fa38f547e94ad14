// The path texts: a path's file name, its folder, and the path without its trailing backslash.
#include "programs/common/path_text.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
  const char16_t* path;
  const char16_t* fileName;
  const char16_t* folder;
  const char16_t* withoutBackslash;
};

TEST(PathText, TakesPathsApart) {
  const PathCase cases[] = {
      {u"C:\\a\\b.txt", u"b.txt", u"C:\\a", u"C:\\a\\b.txt"},
      {u"C:\\a\\", u"a\\", u"C:\\a", u"C:\\a"},
      {u"C:\\", u"C:\\", u"C:\\", u"C:\\"},
      {u"name", u"name", u"", u"name"},
      {u"", u"", u"", u""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(std::u16string(c.path).size());
    EXPECT_EQ(PathGetFileName(c.path), CString(c.fileName));
    EXPECT_EQ(PathGetFolder(c.path), CString(c.folder));
    EXPECT_EQ(PathWithoutBackslash(c.path), CString(c.withoutBackslash));
  }
}

}  // namespace
