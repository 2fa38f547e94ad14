#include "tdft_tree_delete.h"

#include <string>

#include <windows.h>

#include "tdft_folder_listing.h"
#include "tdft_long_path.h"
#include "tdft_rp_code.h"

namespace {

constexpr DWORD kProtectingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

BYTE RemoveFolder(const WCHAR* path) {
  return RemoveDirectoryW(path) ? TDFT_RPCODE_SUCCESS : TdftRpCodeFromWin32Error(GetLastError());
}

struct Walk {
  ULONG flags;
  const std::function<bool()>& keepGoing;
  bool Stopped() const { return keepGoing && !keepGoing(); }
};

BYTE DeleteTreeAt(std::u16string_view folder, const Walk& walk, ULONG depth);

// One entry of a folder being deleted: a link as itself, a folder as a tree, a file.
BYTE DeleteEntry(const std::u16string& path, DWORD attributes, const Walk& walk, ULONG depth) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (IsReparsePoint(attributes)) return folder ? RemoveFolder(path.c_str()) : TdftDeleteFile(path.c_str());
  if (folder) return DeleteTreeAt(path, walk, depth + 1);
  return TdftDeleteFile(path.c_str());
}

BYTE DeleteTreeAt(std::u16string_view folder, const Walk& walk, ULONG depth) {
  if (folder.empty()) return TDFT_RPCODE_INVALID_PARAMETER;
  if (depth > TDFT_DELETE_MAX_DEPTH) return TDFT_RPCODE_FAIL;
  const std::u16string pattern = TdftSearchPattern(folder);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return TDFT_RPCODE_FAIL;
  BYTE result = TDFT_RPCODE_SUCCESS;
  do {
    found.cFileName[MAX_PATH - 1] = 0;
    if (TdftIsFolderOrParentName(found.cFileName)) continue;
    if (walk.Stopped()) {
      result = TDFT_RPCODE_ABORT;
      break;
    }
    result = DeleteEntry(TdftJoinPath(folder, found.cFileName), found.dwFileAttributes, walk, depth);
    if (result == TDFT_RPCODE_ABORT) break;
    if (TdftIsErrorRpCode(result) && (walk.flags & TDFT_DELETE_STOP_ON_ERROR) != 0) break;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  if (result != TDFT_RPCODE_SUCCESS) return result;
  return RemoveFolder(std::u16string(folder).c_str());
}

}  // namespace

BYTE TdftDeleteFile(const WCHAR* path) {
  if (DeleteFileW(path)) return TDFT_RPCODE_SUCCESS;
  const DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED) return TdftRpCodeFromWin32Error(error);
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kProtectingAttributes) == 0)
    return TDFT_RPCODE_ACCESS_DENIED;
  SetFileAttributesW(path, attributes & ~kProtectingAttributes);
  return DeleteFileW(path) ? TDFT_RPCODE_SUCCESS : TdftRpCodeFromWin32Error(GetLastError());
}

BYTE TdftDeleteTree(std::u16string_view folder, ULONG flags, const std::function<bool()>& keepGoing) {
  if (folder.empty()) return TDFT_RPCODE_INVALID_PARAMETER;
  // The walk and the folder's own removal at the end use the same full path.
  const std::u16string full = TdftFullPath(folder);
  if (IsReparsePoint(GetFileAttributesW(full.c_str()))) return RemoveFolder(full.c_str());
  return DeleteTreeAt(full, Walk{flags, keepGoing}, 0);
}

BYTE TdftDeletePath(const WCHAR* path, ULONG flags, const std::function<bool()>& keepGoing) {
  if ((flags & TDFT_DELETE_FOLDER) == 0) return TdftDeleteFile(path);
  if (RemoveDirectoryW(path)) return TDFT_RPCODE_SUCCESS;
  return TdftDeleteTree(path, flags, keepGoing);
}
