#include "lib/filetransfer/tdft_file_operations.h"

#include "lib/filetransfer/tdft_rp_code.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"

BYTE TdftMakeFolder(const WCHAR* path) {
  return CreateDirectoryW(path, nullptr) ? TDFT_RPCODE_SUCCESS : TdftRpCodeFromWin32Error(GetLastError());
}

BYTE TdftMovePath(const WCHAR* source, const WCHAR* target) {
  if (MoveFileW(source, target)) return TDFT_RPCODE_SUCCESS;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return TDFT_RPCODE_TARGET_EXISTS;
  return TdftRpCodeFromWin32Error(error);
}

BYTE TdftCopyPath(const WCHAR* source, const WCHAR* target) {
  return CopyFileW(source, target, FALSE) ? TDFT_RPCODE_SUCCESS : TdftRpCodeFromWin32Error(GetLastError());
}
