// CPathHistory: the remote folders the main window visited, oldest first, at most ten, behind its
// Prev and Next buttons; and the parent-path rule the window falls back on after a failed listing.
// Paths are remote folder paths ending with a backslash; the empty path is the peer's drive list.
#pragma once

#include <afxwin.h>

#include <vector>

class CPathHistory {
 public:
  static constexpr int kMaxEntries = 10;

  // Appends `path`; with `truncate` the entries after the current one go first. Returns the count.
  int Add(const CString& path, BOOL truncate);
  // Removes the first entry equal to `path` ignoring case and resets the index; FALSE for none.
  BOOL Remove(const CString& path);
  // Removes the newest entry; the index then stands one past the end. Returns the count.
  int RemoveLast();
  // The entry at `index` clamped to the last one, kept as the current copy; the drive list when
  // the history is empty.
  CString GetAt(int index);
  CString Prev();
  CString Next();

  int GetCount() const { return static_cast<int>(m_paths.size()); }
  int GetIndex() const { return m_index; }
  const CString& Current() const { return m_current; }

 private:
  std::vector<CString> m_paths;
  int m_index = 0;
  CString m_current;
};

// The backslashes of `path` from its end back to its second character, counted up to 2.
int CountTrailingBackslashes(const CString& path);
// `path` cut after its second-last backslash (C:\a\b\ gives C:\a\); a drive root or a shorter
// path gives the drive list (the empty path), never a fragment of a path.
CString GetParentPath(const CString& path);
