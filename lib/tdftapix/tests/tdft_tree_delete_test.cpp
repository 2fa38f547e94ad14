#include "lib/tdftapix/tdft_tree_delete.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/tdftapix/tdft_rp_code.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "testkit/temp_drives.h"

namespace {

namespace fs = std::filesystem;

class TdftTreeDelete : public platform::win32::testing::TempDrives {
 protected:
  HANDLE OpenUnshared(const WCHAR* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    return file;
  }
};

TEST_F(TdftTreeDelete, ProtectedFilesLoseTheirAttributesOnceOpenOnesStay) {
  const struct {
    DWORD attributes;
    bool open;
    BYTE result;
  } cases[] = {
      {FILE_ATTRIBUTE_NORMAL, false, TDFT_RPCODE_SUCCESS},
      {FILE_ATTRIBUTE_READONLY, false, TDFT_RPCODE_SUCCESS},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false, TDFT_RPCODE_SUCCESS},
      {FILE_ATTRIBUTE_READONLY, true, TDFT_RPCODE_SHARING_VIOLATION},
      {FILE_ATTRIBUTE_NORMAL, true, TDFT_RPCODE_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    WriteHost(C("file"), "x");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\file", c.attributes));
    HANDLE open = c.open ? OpenUnshared(u"C:\\file") : INVALID_HANDLE_VALUE;
    EXPECT_EQ(TdftDeletePath(u"C:\\file", 0), c.result) << c.attributes << " " << c.open;
    EXPECT_EQ(fs::exists(C("file")), c.open);
    if (c.open) Close(open);
    fs::remove(C("file"));
  }
  EXPECT_EQ(TdftDeletePath(u"C:\\missing", 0), TDFT_RPCODE_NOT_FOUND);
  fs::create_directories(C("folder"));
  EXPECT_EQ(TdftDeletePath(u"C:\\folder", 0), TDFT_RPCODE_ACCESS_DENIED);
}

TEST_F(TdftTreeDelete, TreeGoesWithItsReadOnlyFilesAndEmptyFolder) {
  fs::create_directories(C("tree/a/b"));
  WriteHost(C("tree/a/b/deep"), "x");
  WriteHost(C("tree/top"), "x");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\tree\\a\\b\\deep", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(TdftDeletePath(u"C:\\tree", TDFT_DELETE_FOLDER), TDFT_RPCODE_SUCCESS);
  EXPECT_FALSE(fs::exists(C("tree")));
  fs::create_directories(C("empty"));
  EXPECT_EQ(TdftDeletePath(u"C:\\empty\\", TDFT_DELETE_FOLDER), TDFT_RPCODE_SUCCESS);
  EXPECT_FALSE(fs::exists(C("empty")));
  EXPECT_EQ(TdftDeletePath(u"C:\\missing", TDFT_DELETE_FOLDER), TDFT_RPCODE_FAIL);
  EXPECT_EQ(TdftDeleteTree(u"", 0), TDFT_RPCODE_INVALID_PARAMETER);
}

// Dot-names are entries like any other: a tree holding dot-files and dot-folders goes whole.
TEST_F(TdftTreeDelete, DotNamesGoWithTheirTree) {
  fs::create_directories(C("dotted/.dot folder/.inner"));
  for (const char* file : {"dotted/.config", "dotted/.a", "dotted/plain", "dotted/.dot folder/.inner/.keep"})
    WriteHost(C(file), "x");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\dotted\\.a", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(TdftDeletePath(u"C:\\dotted", TDFT_DELETE_FOLDER), TDFT_RPCODE_SUCCESS);
  EXPECT_FALSE(fs::exists(C("dotted")));
}

TEST_F(TdftTreeDelete, StopOnErrorEndsTheWalkAtTheFirstFailure) {
  for (const ULONG flags : {TDFT_DELETE_FOLDER, TDFT_DELETE_FOLDER | TDFT_DELETE_STOP_ON_ERROR}) {
    fs::create_directories(C("held"));
    WriteHost(C("held/a"), "x");
    WriteHost(C("held/b"), "x");
    HANDLE open = OpenUnshared(u"C:\\held\\a");
    const bool stop = (flags & TDFT_DELETE_STOP_ON_ERROR) != 0;
    // Without stopping, b goes and the folder holding a is not empty.
    EXPECT_EQ(TdftDeletePath(u"C:\\held", flags), stop ? TDFT_RPCODE_SHARING_VIOLATION : TDFT_RPCODE_DIR_NOT_EMPTY);
    EXPECT_EQ(fs::exists(C("held/b")), stop);
    Close(open);
    fs::remove_all(C("held"));
  }
}

TEST_F(TdftTreeDelete, LinksAreRemovedAsLinksNeverFollowed) {
  fs::create_directories(C("outside/kept"));
  WriteHost(C("outside/kept/file"), "x");
  WriteHost(C("outside/target"), "x");
  fs::create_directories(C("tree"));
  fs::create_directory_symlink(C("outside/kept"), C("tree/folderlink"));
  fs::create_symlink(C("outside/target"), C("tree/filelink"));
  fs::create_directory_symlink(C("outside/kept"), C("rootlink"));

  EXPECT_EQ(TdftDeletePath(u"C:\\tree", TDFT_DELETE_FOLDER), TDFT_RPCODE_SUCCESS);
  EXPECT_EQ(TdftDeleteTree(u"C:\\rootlink", 0), TDFT_RPCODE_SUCCESS);
  EXPECT_FALSE(fs::exists(C("tree")));
  EXPECT_FALSE(fs::is_symlink(C("rootlink")));
  EXPECT_TRUE(fs::exists(C("outside/kept/file")));
  EXPECT_TRUE(fs::exists(C("outside/target")));
}

// Full paths past MAX_PATH are used whole: a path cut at 260 characters could name another entry.
TEST_F(TdftTreeDelete, PathsPastMaxPathAreDeletedWhole) {
  const std::string a(200, 'a');
  const std::string b(100, 'b');
  fs::create_directories(C("long/" + a + "/" + b));
  WriteHost(C("long/" + a + "/" + b + "/file"), "x");
  WriteHost(C("long/" + a + "/" + b.substr(0, 50)), "not the one meant");
  EXPECT_EQ(TdftDeletePath(u"C:\\long", TDFT_DELETE_FOLDER), TDFT_RPCODE_SUCCESS);
  EXPECT_FALSE(fs::exists(C("long")));
  // A folder whose own path passes MAX_PATH: its entries and then the folder itself.
  fs::create_directories(C("root/" + a + "/" + b + "/inner"));
  WriteHost(C("root/" + a + "/" + b + "/file"), "x");
  const std::u16string root = u"C:\\root\\" + std::u16string(200, u'a') + u"\\" + std::u16string(100, u'b');
  EXPECT_EQ(TdftDeletePath(root.c_str(), TDFT_DELETE_FOLDER), TDFT_RPCODE_SUCCESS);
  EXPECT_FALSE(fs::exists(C("root/" + a + "/" + b)));
}

TEST_F(TdftTreeDelete, DepthIsBounded) {
  std::string deep = "deep";
  for (ULONG level = 0; level <= TDFT_DELETE_MAX_DEPTH + 1; ++level) deep += "/d";
  fs::create_directories(C(deep));
  EXPECT_EQ(TdftDeletePath(u"C:\\deep", TDFT_DELETE_FOLDER), TDFT_RPCODE_FAIL);
  EXPECT_TRUE(fs::exists(C(deep)));
}

}  // namespace

namespace {

// A job told to stop ends its walk between entries.
TEST_F(TdftTreeDelete, WalkEndsWhenTheJobIsToldToStop) {
  fs::create_directories(C("big/sub"));
  for (const char* name : {"big/a", "big/b", "big/sub/c"}) WriteHost(C(name), "x");
  int entries = 0;
  EXPECT_EQ(TdftDeletePath(u"C:\\big", TDFT_DELETE_FOLDER, [&] { return ++entries <= 1; }), TDFT_RPCODE_ABORT);
  EXPECT_FALSE(fs::exists(C("big/a")));
  EXPECT_TRUE(fs::exists(C("big/b")));
  EXPECT_TRUE(fs::exists(C("big/sub/c")));
}

}  // namespace
