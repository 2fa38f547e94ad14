#include "testkit/folder_copy.h"

#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/find_files.h"
#include "platform/win32/kernel32/last_error.h"

namespace tdft_test {

namespace {

struct Item {
  std::u16string name;
  bool folder;
};

std::u16string Join(const std::u16string& folder, const std::u16string& name) { return folder + u"\\" + name; }

std::string Refused(const char* what, const std::u16string& path, const RemoteOutcome& outcome) {
  return std::string(what) + " " + platform::NarrowUtf16(path) + ": hr " + std::to_string(outcome.hr) + ", RpCode " +
         std::to_string(outcome.rpCode);
}

// The entries of a local folder, "." and ".." left out.
bool ListHere(const std::u16string& folder, std::vector<Item>& items) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(Join(folder, u"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const std::u16string name(found.cFileName);
    if (name != u"." && name != u"..") items.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

void CopyTo(RemoteFiles& remote, const std::u16string& local, const std::u16string& there, FolderCopyOutcome& result) {
  const RemoteOutcome made = remote.MakeFolder(there);
  if (!made.Succeeded()) {
    result.failure = Refused("making", there, made);
    return;
  }
  std::vector<Item> items;
  if (!ListHere(local, items)) {
    result.failure = "listing " + platform::NarrowUtf16(local) + ": error " + std::to_string(GetLastError());
    return;
  }
  for (const auto& item : items) {
    if (item.folder) {
      CopyTo(remote, Join(local, item.name), Join(there, item.name), result);
    } else {
      const CopyOutcome copied = remote.CopyTo(Join(local, item.name), Join(there, item.name), 0);
      if (!copied.Succeeded()) result.failure = Refused("copying to", Join(there, item.name), copied);
      result.bytes += copied.bytes;
    }
    if (!result.Succeeded()) return;
  }
}

void CopyFrom(RemoteFiles& remote, const std::u16string& there, const std::u16string& local,
              FolderCopyOutcome& result) {
  if (!CreateDirectoryW(local.c_str(), nullptr)) {
    result.failure = "making " + platform::NarrowUtf16(local) + ": error " + std::to_string(GetLastError());
    return;
  }
  std::vector<RemoteEntry> entries;
  const RemoteOutcome listed = remote.ListFolder(there, entries);
  if (!listed.Succeeded()) {
    result.failure = Refused("listing", there, listed);
    return;
  }
  for (const auto& entry : entries) {
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CopyFrom(remote, Join(there, entry.name), Join(local, entry.name), result);
    } else {
      const CopyOutcome copied = remote.CopyFrom(Join(there, entry.name), Join(local, entry.name), 0);
      if (!copied.Succeeded()) result.failure = Refused("copying from", Join(there, entry.name), copied);
      result.bytes += copied.bytes;
    }
    if (!result.Succeeded()) return;
  }
}

}  // namespace

FolderCopyOutcome CopyFolderTo(RemoteFiles& remote, const std::u16string& localFolder,
                               const std::u16string& remoteFolder) {
  FolderCopyOutcome result;
  CopyTo(remote, localFolder, remoteFolder, result);
  return result;
}

FolderCopyOutcome CopyFolderFrom(RemoteFiles& remote, const std::u16string& remoteFolder,
                                 const std::u16string& localFolder) {
  FolderCopyOutcome result;
  CopyFrom(remote, remoteFolder, localFolder, result);
  return result;
}

}  // namespace tdft_test
