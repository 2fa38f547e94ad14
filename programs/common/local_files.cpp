#include "local_files.h"

#include <shellapi.h>

#include <string>

namespace {

std::u16string WithoutTrailingBackslash(LPCWSTR text) {
  std::u16string name(text);
  if (!name.empty() && name.back() == u'\\') name.pop_back();
  return name;
}

bool IsDots(const WCHAR* name) {
  const std::u16string_view text(name);
  return text == std::u16string_view(u".") || text == std::u16string_view(u"..");
}

}  // namespace

int GetModuleFolder(LPWSTR folder) {
  DWORD length = GetModuleFileNameW(nullptr, folder, MAX_PATH);
  if (length >= MAX_PATH) length = MAX_PATH - 1;
  folder[length] = u'\0';
  for (DWORD i = length; i > 0; --i) {
    if (folder[i - 1] == u'\\') {
      folder[i] = u'\0';
      return 1;
    }
  }
  folder[0] = u'\0';
  return 1;
}

int FolderHasEntry(LPCWSTR folder, LPCWSTR name, BOOL isFile) {
  if (folder == nullptr || folder[0] == u'\0' || name == nullptr) return 0;
  std::u16string pattern(folder);
  if (pattern.back() != u'\\') pattern += u'\\';
  pattern += u'*';
  std::u16string wanted = isFile ? std::u16string(name) : WithoutTrailingBackslash(name);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int result = 0;
  do {
    if (!IsDots(found.cFileName) && wanted == found.cFileName) result = 1;
  } while (result == 0 && FindNextFileW(search, &found));
  FindClose(search);
  return result;
}

HINSTANCE ShellOpen(LPCWSTR path) {
  return ShellExecuteW(nullptr, u"open", path, nullptr, nullptr, SW_SHOW);
}
