#include "path_history.h"

int CPathHistory::Add(const CString& path, BOOL truncate) {
  if (truncate) {
    while (GetCount() > m_index + 1) m_paths.pop_back();
    m_index = GetCount();
  } else if (!m_paths.empty()) {
    ++m_index;
  }
  m_paths.push_back(path);
  if (GetCount() > kMaxEntries) {
    m_paths.erase(m_paths.begin());
    m_index = GetCount() - 1;
  }
  return GetCount();
}

BOOL CPathHistory::Remove(const CString& path) {
  for (auto entry = m_paths.begin(); entry != m_paths.end(); ++entry) {
    if (entry->CompareNoCase(path) == 0) {
      m_paths.erase(entry);
      m_index = 0;
      return TRUE;
    }
  }
  return FALSE;
}

int CPathHistory::RemoveLast() {
  if (!m_paths.empty()) m_paths.pop_back();
  m_index = GetCount();
  return GetCount();
}

CString CPathHistory::GetAt(int index) {
  if (m_paths.empty()) return CString();
  if (index > GetCount() - 1) index = GetCount() - 1;
  if (index < 0) index = 0;
  m_current = m_paths[static_cast<size_t>(index)];
  return m_current;
}

CString CPathHistory::Prev() {
  if (m_index > 0) --m_index;
  return GetAt(m_index);
}

CString CPathHistory::Next() {
  if (static_cast<unsigned>(m_index) < static_cast<unsigned>(GetCount() - 1)) ++m_index;
  return GetAt(m_index);
}

int CountTrailingBackslashes(const CString& path) {
  int count = 0;
  for (int i = path.GetLength() - 1; i >= 1 && count < 2; --i) {
    if (path[i] == u'\\') ++count;
  }
  return count;
}

CString GetParentPath(const CString& path) {
  if (CountTrailingBackslashes(path) < 2) return CString();
  int seen = 0;
  for (int i = path.GetLength() - 1; i >= 1; --i) {
    if (path[i] == u'\\' && ++seen == 2) return path.Left(i + 1);
  }
  return CString();
}
