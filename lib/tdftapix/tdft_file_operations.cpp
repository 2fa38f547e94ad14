#include "tdft_file_operations.h"

#include <windows.h>

#include "tdft_rp_code.h"

namespace {

bool IsFolder(const WCHAR* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// The success-class "already exists" tells the peer a folder is there: a file in the way is a
// failure.
BYTE TdftMakeFolder(const WCHAR* path) {
  if (CreateDirectoryW(path, nullptr)) return TDFT_RPCODE_SUCCESS;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS && !IsFolder(path)) return TDFT_RPCODE_TARGET_EXISTS;
  return TdftRpCodeFromWin32Error(error);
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
