#include "lib/tdftapix/tdft_rp_code.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/errno_mapping.h"

namespace {

struct ErrnoCase {
  int error;
  BYTE rpCode;
  BYTE watchRpCode;
};

// Host failures as the file functions report them (through their errno mapping), then as a job
// answers them and as the folder watcher answers them.
TEST(TdftRpCode, HostFailuresMapThroughTheWin32Error) {
  const ErrnoCase cases[] = {
      {ENOENT, TDFT_RPCODE_NOT_FOUND, TDFT_RPCODE_NOT_FOUND},
      {ENOTDIR, TDFT_RPCODE_NOT_FOUND, TDFT_RPCODE_NOT_FOUND},
      {EACCES, TDFT_RPCODE_ACCESS_DENIED, TDFT_RPCODE_ACCESS_DENIED},
      {EPERM, TDFT_RPCODE_ACCESS_DENIED, TDFT_RPCODE_ACCESS_DENIED},
      {EBADF, TDFT_RPCODE_INVALID_HANDLE, TDFT_RPCODE_INVALID_HANDLE},
      {ETXTBSY, TDFT_RPCODE_SHARING_VIOLATION, TDFT_RPCODE_SHARING_VIOLATION},
      {ENOTSUP, TDFT_RPCODE_NOT_IMPLEMENTED, TDFT_RPCODE_NOT_IMPLEMENTED},
      {EINVAL, TDFT_RPCODE_INVALID_PARAMETER, TDFT_RPCODE_INVALID_PARAMETER},
      {ENOSPC, TDFT_RPCODE_DISK_FULL, TDFT_RPCODE_DISK_FULL},
      {EDQUOT, TDFT_RPCODE_DISK_FULL, TDFT_RPCODE_DISK_FULL},
      {ENOTEMPTY, TDFT_RPCODE_DIR_NOT_EMPTY, TDFT_RPCODE_DIR_NOT_EMPTY},
      {EEXIST, TDFT_RPCODE_ALREADY_EXISTS, TDFT_RPCODE_ALREADY_EXISTS},
      {ENOMEM, TDFT_RPCODE_FAIL, TDFT_RPCODE_NOT_FOUND},  // ERROR_NOT_ENOUGH_MEMORY is not in the table
      {EIO, TDFT_RPCODE_FAIL, TDFT_RPCODE_NOT_FOUND},
      {EXDEV, TDFT_RPCODE_FAIL, TDFT_RPCODE_NOT_FOUND},
  };
  for (const ErrnoCase& c : cases) {
    const DWORD win32 = platform::win32::Win32ErrorFromErrno(c.error, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(TdftRpCodeFromWin32Error(win32), c.rpCode) << "errno " << c.error;
    EXPECT_EQ(TdftWatchRpCodeFromWin32Error(win32), c.watchRpCode) << "errno " << c.error;
  }
}

TEST(TdftRpCode, ErrorsNoHostFailureGives) {
  const std::pair<DWORD, BYTE> cases[] = {
      {ERROR_PATH_NOT_FOUND, TDFT_RPCODE_NOT_FOUND},          {ERROR_OUTOFMEMORY, TDFT_RPCODE_OUT_OF_MEMORY},
      {ERROR_CALL_NOT_IMPLEMENTED, TDFT_RPCODE_NOT_IMPLEMENTED}, {ERROR_INVALID_NAME, TDFT_RPCODE_INVALID_PARAMETER},
      {ERROR_BUFFER_OVERFLOW, TDFT_RPCODE_BUFFER_OVERFLOW},   {ERROR_FILE_EXISTS, TDFT_RPCODE_FAIL},
      {ERROR_SUCCESS, TDFT_RPCODE_FAIL},
  };
  for (const auto& [error, rpCode] : cases) EXPECT_EQ(TdftRpCodeFromWin32Error(error), rpCode) << error;
  EXPECT_TRUE(TdftIsErrorRpCode(TDFT_RPCODE_TARGET_EXISTS));
  EXPECT_FALSE(TdftIsErrorRpCode(TDFT_RPCODE_ALREADY_EXISTS));
}

}  // namespace
