#include "path_functions.h"

#include <cstring>

#include "../../base/utf16_text.h"
#include "../kernel32/file_attributes.h"

namespace {

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

size_t Length(LPCWSTR text) { return platform::TextLength(text, MAX_PATH); }

// Characters of the root at the start of the text: "C:\" 3, "C:" 2, "\" 1, "\\server\share" up to
// the separator after the share; 0 for a relative path.
size_t RootLength(LPCWSTR text, size_t length) {
  if (length >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
    size_t i = 2;
    for (int part = 0; part < 2; ++part) {
      while (i < length && !IsSeparator(text[i])) ++i;
      if (part == 0 && i < length) ++i;
    }
    return i;
  }
  if (length >= 2 && text[1] == u':') return length >= 3 && IsSeparator(text[2]) ? 3 : 2;
  return length >= 1 && IsSeparator(text[0]) ? 1 : 0;
}

}  // namespace

extern "C" {

LPWSTR WINAPI PathFindFileNameW(LPCWSTR pszPath) {
  if (pszPath == nullptr) return nullptr;
  const size_t length = Length(pszPath);
  size_t name = 0;
  for (size_t i = 0; i + 1 < length; ++i) {
    if ((IsSeparator(pszPath[i]) || pszPath[i] == u':') && !IsSeparator(pszPath[i + 1])) name = i + 1;
  }
  return const_cast<LPWSTR>(pszPath + name);
}

void WINAPI PathStripPathW(LPWSTR pszPath) {
  if (pszPath == nullptr) return;
  LPWSTR name = PathFindFileNameW(pszPath);
  if (name != pszPath) std::memmove(pszPath, name, (Length(name) + 1) * sizeof(WCHAR));
}

BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath) {
  if (pszPath == nullptr) return FALSE;
  const size_t length = Length(pszPath);
  const size_t root = RootLength(pszPath, length);
  if (length <= root) return FALSE;
  size_t cut = root;
  for (size_t i = root; i < length; ++i)
    if (IsSeparator(pszPath[i])) cut = i;
  pszPath[cut] = u'\0';
  return TRUE;
}

LPWSTR WINAPI PathRemoveBackslashW(LPWSTR pszPath) {
  if (pszPath == nullptr) return nullptr;
  const size_t length = Length(pszPath);
  if (length == 0) return pszPath;
  LPWSTR last = pszPath + length - 1;
  if (*last == u'\\' && length > RootLength(pszPath, length)) *last = u'\0';
  return last;
}

BOOL WINAPI PathFileExistsW(LPCWSTR pszPath) {
  return pszPath != nullptr && GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

}  // extern "C"
