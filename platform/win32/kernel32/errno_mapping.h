// The one table from host errno values to Win32 errors, used by every file function here.
#pragma once

#include <filesystem>

#include "../../base/windows_types.h"

namespace platform::win32 {

// The Win32 error for `error` met on `hostPath`. ENOENT is ERROR_FILE_NOT_FOUND when the parent
// folder exists and ERROR_PATH_NOT_FOUND when it does not; EEXIST is `existsError`
// (ERROR_FILE_EXISTS for CreateFileW and CopyFileW, ERROR_ALREADY_EXISTS for CreateDirectoryW and
// MoveFileW). An errno outside the table gives ERROR_GEN_FAILURE.
DWORD Win32ErrorFromErrno(int error, const std::filesystem::path& hostPath, DWORD existsError);

// The table's entry alone (ENOENT without a path gives ERROR_FILE_NOT_FOUND).
DWORD Win32ErrorFromErrno(int error, DWORD existsError);

// SetLastError of the mapped error; returns FALSE for the caller to return.
BOOL FailWithErrno(int error, const std::filesystem::path& hostPath, DWORD existsError);
// SetLastError(error); returns FALSE.
BOOL FailWith(DWORD error);

}  // namespace platform::win32
