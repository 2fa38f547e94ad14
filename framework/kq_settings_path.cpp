#include "kq_settings_path.h"

#include <strsafe.h>

void KqComposeSettingsPath(HINSTANCE module, const WCHAR* fileName, WCHAR* path, DWORD chars) {
  constexpr DWORD kPathChars = 260;
  path[0] = 0;
  WCHAR own[kPathChars] = {};
  const DWORD length = GetModuleFileNameW(module, own, kPathChars);
  if (length == 0 || length >= kPathChars) return;
  DWORD folderEnd = length;
  while (folderEnd > 0 && own[folderEnd - 1] != u'\\' && own[folderEnd - 1] != u'/' && own[folderEnd - 1] != u':') {
    --folderEnd;
  }
  own[folderEnd] = 0;
  if (FAILED(StringCchPrintfW(path, chars, u"%s%s", own, fileName))) path[0] = 0;
}
