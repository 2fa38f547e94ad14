#include "platform/win32/kernel32/errno_mapping.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/base/winerror.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

TEST(ErrnoMapping, Table) {
  struct Case {
    int error;
    DWORD existsError;
    DWORD expected;
  } cases[] = {
      {EACCES, ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED},     {EPERM, ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED},
      {EEXIST, ERROR_FILE_EXISTS, ERROR_FILE_EXISTS},       {EEXIST, ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS},
      {ENOTEMPTY, ERROR_FILE_EXISTS, ERROR_DIR_NOT_EMPTY}, {ENOSPC, ERROR_FILE_EXISTS, ERROR_DISK_FULL},
      {EDQUOT, ERROR_FILE_EXISTS, ERROR_DISK_FULL},         {ENOTDIR, ERROR_FILE_EXISTS, ERROR_PATH_NOT_FOUND},
      {EXDEV, ERROR_FILE_EXISTS, ERROR_NOT_SAME_DEVICE},    {EROFS, ERROR_FILE_EXISTS, ERROR_WRITE_PROTECT},
      {ENAMETOOLONG, ERROR_FILE_EXISTS, ERROR_FILENAME_EXCED_RANGE},
      {EMFILE, ERROR_FILE_EXISTS, ERROR_TOO_MANY_OPEN_FILES}, {EBADF, ERROR_FILE_EXISTS, ERROR_INVALID_HANDLE},
      {EPIPE, ERROR_FILE_EXISTS, ERROR_GEN_FAILURE},
  };
  for (const Case& c : cases) EXPECT_EQ(Win32ErrorFromErrno(c.error, c.existsError), c.expected) << "errno " << c.error;
}

using ErrnoWithPath = testing::TempDrives;

TEST_F(ErrnoWithPath, MissingEntryIsFileOrPathNotFoundByItsParent) {
  EXPECT_EQ(Win32ErrorFromErrno(ENOENT, C("missing.txt"), ERROR_FILE_EXISTS), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Win32ErrorFromErrno(ENOENT, C("no-folder/missing.txt"), ERROR_FILE_EXISTS), ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace platform::win32
