#include "tdft_rp_code.h"

#include <windows.h>

namespace {

struct ErrorEntry {
  DWORD error;
  BYTE rpCode;
};

constexpr ErrorEntry kErrorTable[] = {
    {ERROR_FILE_NOT_FOUND, TDFT_RPCODE_NOT_FOUND},
    {ERROR_PATH_NOT_FOUND, TDFT_RPCODE_NOT_FOUND},
    {ERROR_ACCESS_DENIED, TDFT_RPCODE_ACCESS_DENIED},
    {ERROR_INVALID_HANDLE, TDFT_RPCODE_INVALID_HANDLE},
    {ERROR_OUTOFMEMORY, TDFT_RPCODE_OUT_OF_MEMORY},
    {ERROR_SHARING_VIOLATION, TDFT_RPCODE_SHARING_VIOLATION},
    {ERROR_NOT_SUPPORTED, TDFT_RPCODE_NOT_IMPLEMENTED},
    {ERROR_CALL_NOT_IMPLEMENTED, TDFT_RPCODE_NOT_IMPLEMENTED},
    {ERROR_INVALID_PARAMETER, TDFT_RPCODE_INVALID_PARAMETER},
    {ERROR_INVALID_NAME, TDFT_RPCODE_INVALID_PARAMETER},
    {ERROR_BUFFER_OVERFLOW, TDFT_RPCODE_BUFFER_OVERFLOW},
    {ERROR_DISK_FULL, TDFT_RPCODE_DISK_FULL},
    {ERROR_DIR_NOT_EMPTY, TDFT_RPCODE_DIR_NOT_EMPTY},
    {ERROR_ALREADY_EXISTS, TDFT_RPCODE_ALREADY_EXISTS},
};

const ErrorEntry* FindError(DWORD error) {
  for (const ErrorEntry& entry : kErrorTable)
    if (entry.error == error) return &entry;
  return nullptr;
}

}  // namespace

BYTE TdftRpCodeFromWin32Error(DWORD error) {
  const ErrorEntry* entry = FindError(error);
  return entry != nullptr ? entry->rpCode : TDFT_RPCODE_FAIL;
}

BYTE TdftWatchRpCodeFromWin32Error(DWORD error) {
  const ErrorEntry* entry = FindError(error);
  return entry != nullptr ? entry->rpCode : TDFT_RPCODE_NOT_FOUND;
}
