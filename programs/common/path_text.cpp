#include "path_text.h"

#include <shlwapi.h>

#include <algorithm>
#include <vector>

namespace {

// A writable copy of `path` of at least MAX_PATH characters, which the shell's helpers expect.
std::vector<WCHAR> EditableCopy(LPCWSTR path) {
  size_t length = path != nullptr ? static_cast<size_t>(lstrlenW(path)) : 0;
  std::vector<WCHAR> buffer(std::max<size_t>(length + 1, MAX_PATH), 0);
  if (length != 0) std::copy(path, path + length, buffer.begin());
  return buffer;
}

}  // namespace

CString PathGetFileName(LPCWSTR path) {
  std::vector<WCHAR> buffer = EditableCopy(path);
  PathStripPathW(buffer.data());
  return CString(buffer.data());
}

CString PathGetFolder(LPCWSTR path) {
  std::vector<WCHAR> buffer = EditableCopy(path);
  PathRemoveFileSpecW(buffer.data());
  return CString(buffer.data());
}

CString PathWithoutBackslash(LPCWSTR path) {
  std::vector<WCHAR> buffer = EditableCopy(path);
  PathRemoveBackslashW(buffer.data());
  return CString(buffer.data());
}
