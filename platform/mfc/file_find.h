// CFileFind: a folder listing through FindFirstFileW / FindNextFileW, one entry at a time.
//
//   CFileFind finder;
//   for (BOOL more = finder.FindFile(u"C:\\dir\\*.*"); more;) {
//     more = finder.FindNextFile();   // makes the next entry current; FALSE when it is the last
//     ... finder.GetFilePath(), finder.IsDots(), finder.IsDirectory() ...
//   }
//
// FindFile starts the search and looks one entry ahead; FindNextFile makes that entry current
// and looks ahead again, so the entry is readable after the call that returned FALSE too. The
// root is the pattern's folder ("C:\dir\" for "C:\dir\*.*"; the current folder for a pattern with
// none), and an entry's path is the root and its name.
#pragma once

#include "../win32/kernel32/file_attributes.h"
#include "../win32/kernel32/find_files.h"
#include "cstring.h"
#include "object.h"

class CFileFind : public CObject {
  DECLARE_DYNAMIC(CFileFind)

 public:
  CFileFind() = default;
  CFileFind(const CFileFind&) = delete;
  CFileFind& operator=(const CFileFind&) = delete;
  ~CFileFind() override;

  // `pattern` null means "*.*" in the current folder. FALSE (with the last error) when nothing
  // matches.
  virtual BOOL FindFile(LPCWSTR pattern = nullptr, DWORD flags = 0);
  virtual BOOL FindNextFile();
  void Close();

  CString GetFileName() const;
  CString GetFilePath() const;
  // The name without its extension.
  CString GetFileTitle() const;
  CString GetRoot() const { return root_; }
  ULONGLONG GetLength() const;
  BOOL GetCreationTime(FILETIME* time) const;
  BOOL GetLastAccessTime(FILETIME* time) const;
  BOOL GetLastWriteTime(FILETIME* time) const;

  BOOL IsDots() const;
  BOOL MatchesMask(DWORD mask) const;
  BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
  BOOL IsReadOnly() const { return MatchesMask(FILE_ATTRIBUTE_READONLY); }
  BOOL IsHidden() const { return MatchesMask(FILE_ATTRIBUTE_HIDDEN); }
  BOOL IsSystem() const { return MatchesMask(FILE_ATTRIBUTE_SYSTEM); }
  BOOL IsArchived() const { return MatchesMask(FILE_ATTRIBUTE_ARCHIVE); }
  BOOL IsTemporary() const { return MatchesMask(FILE_ATTRIBUTE_TEMPORARY); }
  BOOL IsCompressed() const { return MatchesMask(FILE_ATTRIBUTE_COMPRESSED); }
  BOOL IsNormal() const { return MatchesMask(FILE_ATTRIBUTE_NORMAL); }

 private:
  // Each reads the current entry; false before FindNextFile has made one current.
  bool HasCurrent() const { return hasCurrent_; }

  HANDLE search_ = nullptr;
  CString root_;
  WIN32_FIND_DATAW ahead_{};
  WIN32_FIND_DATAW current_{};
  bool hasAhead_ = false;
  bool hasCurrent_ = false;
};
