#include "find_files_control.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "errno_mapping.h"
#include "file_attributes_control.h"
#include "handle_table.h"
#include "last_error.h"
#include "win32_path.h"

namespace platform::win32 {
namespace {

struct FoundEntry {
  std::u16string name;
  HostFileInfo info;
};

class FindObject : public HandleObject {
 public:
  explicit FindObject(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
  const char* TypeName() const override { return "find"; }
  // The next entry, or null at the end.
  const FoundEntry* Next() { return next_ < entries_.size() ? &entries_[next_++] : nullptr; }

 private:
  std::vector<FoundEntry> entries_;
  size_t next_ = 0;
};

bool HasWildcard(std::u16string_view text) { return text.find_first_of(u"*?") != std::u16string_view::npos; }

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

void Fill(const FoundEntry& entry, WIN32_FIND_DATAW& data) {
  data = WIN32_FIND_DATAW{};
  data.dwFileAttributes = entry.info.attributes;
  data.ftCreationTime = entry.info.creationTime;
  data.ftLastAccessTime = entry.info.lastAccessTime;
  data.ftLastWriteTime = entry.info.lastWriteTime;
  data.nFileSizeHigh = static_cast<DWORD>(entry.info.size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(entry.info.size);
  if (entry.info.symbolicLink) data.dwReserved0 = IO_REPARSE_TAG_SYMLINK;
  CopyText(data.cFileName, MAX_PATH, entry.name);
}

// The entries of `host` whose names match `pattern`, sorted as listed; ERROR_SUCCESS or an error.
DWORD ListFolder(const WindowsPath& folder, const std::filesystem::path& host, std::u16string_view pattern,
                 std::vector<FoundEntry>& out) {
  DIR* dir = opendir(host.c_str());
  if (!dir) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS);
  std::vector<FoundEntry> found;
  while (dirent* entry = readdir(dir)) {
    std::string hostName = entry->d_name;
    if (hostName == "." || hostName == "..") continue;
    FoundEntry item;
    if (!HostNameToWindows(hostName, item.name) || item.name.size() >= MAX_PATH) continue;
    if (!MatchesWildcard(pattern, item.name)) continue;
    if (QueryHostFile(host / hostName, item.info) != ERROR_SUCCESS) continue;  // gone meanwhile
    found.push_back(std::move(item));
  }
  closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return CompareTextInsensitive(a.name, b.name) < 0; });
  if (!folder.IsRoot()) {
    std::filesystem::path parentHost;
    FoundEntry self{u".", {}}, parent{u"..", {}};
    bool selfListed = MatchesWildcard(pattern, self.name) && QueryHostFile(host, self.info) == ERROR_SUCCESS;
    bool parentListed = MatchesWildcard(pattern, parent.name) && ToHostPath(folder.Parent(), parentHost) == ERROR_SUCCESS &&
                        QueryHostFile(parentHost, parent.info) == ERROR_SUCCESS;
    if (selfListed) out.push_back(self);
    if (parentListed) out.push_back(parent);
  }
  for (FoundEntry& item : found) out.push_back(std::move(item));
  return ERROR_SUCCESS;
}

HANDLE FailFind(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*" || pattern == u"*.*") return true;
  // Iterative match with one back-tracking point for the last '*'.
  size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || UpcaseChar(pattern[p]) == UpcaseChar(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace platform::win32

using namespace platform::win32;

extern "C" {

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFindFileData) return FailFind(ERROR_INVALID_PARAMETER);
  if (!lpFileName) return FailFind(ERROR_PATH_NOT_FOUND);
  std::u16string_view text(lpFileName, platform::TextLength(lpFileName, kLongPathLimit + 8));
  // Past the limit the text is not cut: what is left of it could name another folder.
  if (text.size() > kLongPathLimit) return FailFind(ERROR_FILENAME_EXCED_RANGE);
  size_t split = text.size();
  while (split > 0 && !IsSeparator(text[split - 1])) --split;
  if (split == 0) return FailFind(ERROR_INVALID_NAME);
  std::u16string_view folderText = text.substr(0, split);
  std::u16string pattern(text.substr(split));
  if (pattern.empty()) return FailFind(ERROR_FILE_NOT_FOUND);
  for (WCHAR c : pattern)
    if (c != u'*' && c != u'?' && (c < 0x20 || std::u16string_view(u"<>:\"|").find(c) != std::u16string_view::npos))
      return FailFind(ERROR_INVALID_NAME);
  if (!HasWildcard(pattern)) {
    while (!pattern.empty() && (pattern.back() == u'.' || pattern.back() == u' ')) pattern.pop_back();
    if (pattern.empty()) return FailFind(ERROR_FILE_NOT_FOUND);
  }
  WindowsPath folder;
  std::filesystem::path host;
  DWORD error = ParseWindowsPath(folderText, folder);
  if (error == ERROR_SUCCESS) error = ToHostPath(folder, host);
  if (error != ERROR_SUCCESS) return FailFind(error);
  const size_t searchLength = folder.Text().size() + (folder.IsRoot() ? 0 : 1) + pattern.size();
  if (searchLength > MAX_PATH - 1 && folderText.substr(0, 4) != u"\\\\?\\")
    return FailFind(ERROR_FILENAME_EXCED_RANGE);
  std::vector<FoundEntry> entries;
  error = ListFolder(folder, host, pattern, entries);
  if (error != ERROR_SUCCESS) return FailFind(error);
  if (entries.empty()) return FailFind(ERROR_FILE_NOT_FOUND);
  auto search = std::make_shared<FindObject>(std::move(entries));
  Fill(*search->Next(), *lpFindFileData);
  SetLastError(ERROR_SUCCESS);
  return HandleTable::Insert(std::move(search));
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  std::shared_ptr<FindObject> search = HandleTable::Get<FindObject>(hFindFile);
  if (!search) return FailWith(ERROR_INVALID_HANDLE);
  if (!lpFindFileData) return FailWith(ERROR_INVALID_PARAMETER);
  const FoundEntry* entry = search->Next();
  if (!entry) return FailWith(ERROR_NO_MORE_FILES);
  Fill(*entry, *lpFindFileData);
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (!HandleTable::Get<FindObject>(hFindFile)) {
    platform::VerifierFail("FindClose of a handle that is not an open find handle");
    return FailWith(ERROR_INVALID_HANDLE);
  }
  return HandleTable::Close(hFindFile) ? TRUE : FailWith(ERROR_INVALID_HANDLE);
}

}  // extern "C"
