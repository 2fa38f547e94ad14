#include "copy_paths.h"

#include "remote_entries.h"

namespace {

bool IsDriveLetter(WCHAR ch) { return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z'); }

}  // namespace

bool IsPlainRelativePath(const CString& relative) {
  const int length = relative.GetLength();
  if (length == 0) return false;
  const int end = relative[length - 1] == u'\\' ? length - 1 : length;
  int start = 0;
  for (;;) {
    int stop = relative.Find(u'\\', start);
    if (stop < 0 || stop > end) stop = end;
    const WCHAR* component = static_cast<LPCWSTR>(relative) + start;
    if (!IsPlainRemoteName(component, static_cast<size_t>(stop - start))) return false;
    if (stop >= end) return true;
    start = stop + 1;
  }
}

bool JoinLocalPath(const CString& folder, const CString& relative, CString* joined) {
  if (folder.IsEmpty() || !IsPlainRelativePath(relative)) return false;
  CString path = folder;
  if (path[path.GetLength() - 1] != u'\\') path += u"\\";
  path += relative;
  if (path.GetLength() > kLocalPathMaxChars) return false;
  *joined = path;
  return true;
}

bool IsAbsoluteFolderText(const CString& path) {
  if (path.GetLength() < 2 || !IsDriveLetter(path[0]) || path[1] != u':') return false;
  return path.GetLength() == 2 || path[2] == u'\\';
}

bool IsAbsoluteExistingFolder(const CString& path) {
  if (path.GetLength() < 3 || !IsDriveLetter(path[0]) || path[1] != u':' || path[2] != u'\\') return false;
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
