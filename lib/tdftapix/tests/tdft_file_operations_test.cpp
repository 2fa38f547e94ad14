#include "lib/tdftapix/tdft_file_operations.h"

#include <gtest/gtest.h>

#include "lib/tdftapix/tdft_rp_code.h"
#include "testkit/temp_drives.h"

namespace {

namespace fs = std::filesystem;

class TdftFileOperations : public platform::win32::testing::TempDrives {};

// An existing folder is success class; a file in its place is a failure and stays as it was.
TEST_F(TdftFileOperations, MakeFolder) {
  EXPECT_EQ(TdftMakeFolder(u"C:\\new"), TDFT_RPCODE_SUCCESS);
  EXPECT_TRUE(fs::is_directory(C("new")));
  EXPECT_EQ(TdftMakeFolder(u"C:\\new"), TDFT_RPCODE_ALREADY_EXISTS);
  WriteHost(C("file"), "file");
  EXPECT_EQ(TdftMakeFolder(u"C:\\file"), TDFT_RPCODE_TARGET_EXISTS);
  EXPECT_EQ(ReadHost(C("file")), "file");
  EXPECT_EQ(TdftMakeFolder(u"C:\\missing\\new"), TDFT_RPCODE_NOT_FOUND);
  EXPECT_EQ(TdftMakeFolder(u"C:\\bad|name"), TDFT_RPCODE_INVALID_PARAMETER);
}

// A move onto an existing entry moves nothing, and says so with an error, not the success-class
// answer of an existing folder.
TEST_F(TdftFileOperations, MoveOntoAnExistingTargetFails) {
  WriteHost(C("source"), "source");
  WriteHost(C("taken"), "taken");
  fs::create_directories(C("folder"));
  EXPECT_EQ(TdftMovePath(u"C:\\source", u"C:\\taken"), TDFT_RPCODE_TARGET_EXISTS);
  EXPECT_EQ(TdftMovePath(u"C:\\source", u"C:\\folder"), TDFT_RPCODE_TARGET_EXISTS);
  EXPECT_EQ(ReadHost(C("taken")), "taken");
  EXPECT_EQ(TdftMovePath(u"C:\\source", u"D:\\moved"), TDFT_RPCODE_SUCCESS);
  EXPECT_EQ(ReadHost(D("moved")), "source");
  EXPECT_EQ(TdftMovePath(u"C:\\source", u"C:\\again"), TDFT_RPCODE_NOT_FOUND);
}

TEST_F(TdftFileOperations, CopyReplacesAnExistingFile) {
  WriteHost(C("source"), "source");
  WriteHost(C("taken"), "taken");
  EXPECT_EQ(TdftCopyPath(u"C:\\source", u"C:\\taken"), TDFT_RPCODE_SUCCESS);
  EXPECT_EQ(ReadHost(C("taken")), "source");
  EXPECT_EQ(TdftCopyPath(u"C:\\source", u"D:\\copy"), TDFT_RPCODE_SUCCESS);
  EXPECT_EQ(ReadHost(D("copy")), "source");
  EXPECT_EQ(TdftCopyPath(u"C:\\missing", u"C:\\copy"), TDFT_RPCODE_NOT_FOUND);
}

}  // namespace
