#include "file_find.h"

#include "../base/winerror.h"
#include "../win32/kernel32/current_directory.h"
#include "../win32/kernel32/last_error.h"

IMPLEMENT_DYNAMIC(CFileFind, CObject)

namespace {

bool IsSeparator(WCHAR ch) { return ch == u'\\' || ch == u'/'; }

CString CurrentFolder() {
  WCHAR folder[MAX_PATH + 1] = {};
  DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return CString();
  CString root(folder);
  if (!IsSeparator(root[root.GetLength() - 1])) root += u'\\';
  return root;
}

// The folder part of a pattern, ending in its separator.
CString RootOf(const CString& pattern) {
  int last = -1;
  for (int i = 0; i < pattern.GetLength(); ++i) {
    if (IsSeparator(pattern[i]) || (i == 1 && pattern[i] == u':')) last = i;
  }
  return last < 0 ? CurrentFolder() : pattern.Left(last + 1);
}

}  // namespace

CFileFind::~CFileFind() { Close(); }

void CFileFind::Close() {
  if (search_ != nullptr) FindClose(search_);
  search_ = nullptr;
  hasAhead_ = hasCurrent_ = false;
  root_.Empty();
}

BOOL CFileFind::FindFile(LPCWSTR pattern, DWORD) {
  Close();
  CString wanted = pattern != nullptr ? CString(pattern) : CString(u"*.*");
  HANDLE search = FindFirstFileW(wanted, &ahead_);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  search_ = search;
  root_ = RootOf(wanted);
  hasAhead_ = true;
  return TRUE;
}

BOOL CFileFind::FindNextFile() {
  if (!hasAhead_) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  current_ = ahead_;
  hasCurrent_ = true;
  hasAhead_ = FindNextFileW(search_, &ahead_) != FALSE;
  return hasAhead_ ? TRUE : FALSE;
}

CString CFileFind::GetFileName() const { return HasCurrent() ? CString(current_.cFileName) : CString(); }

CString CFileFind::GetFilePath() const { return HasCurrent() ? root_ + current_.cFileName : CString(); }

CString CFileFind::GetFileTitle() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(u'.');
  return dot <= 0 ? name : name.Left(dot);
}

ULONGLONG CFileFind::GetLength() const {
  if (!HasCurrent()) return 0;
  return (static_cast<ULONGLONG>(current_.nFileSizeHigh) << 32) | current_.nFileSizeLow;
}

BOOL CFileFind::GetCreationTime(FILETIME* time) const {
  if (!HasCurrent() || time == nullptr) return FALSE;
  *time = current_.ftCreationTime;
  return TRUE;
}

BOOL CFileFind::GetLastAccessTime(FILETIME* time) const {
  if (!HasCurrent() || time == nullptr) return FALSE;
  *time = current_.ftLastAccessTime;
  return TRUE;
}

BOOL CFileFind::GetLastWriteTime(FILETIME* time) const {
  if (!HasCurrent() || time == nullptr) return FALSE;
  *time = current_.ftLastWriteTime;
  return TRUE;
}

BOOL CFileFind::IsDots() const {
  if (!HasCurrent() || !MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  CString name(current_.cFileName);
  return name == u"." || name == u".." ? TRUE : FALSE;
}

BOOL CFileFind::MatchesMask(DWORD mask) const {
  return HasCurrent() && (current_.dwFileAttributes & mask) != 0 ? TRUE : FALSE;
}
