#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "../base/access_mask.h"
#include "file_share_syscalls.h"
#include "io_structures.h"
#include "user_process_control.h"

namespace {

using Key = std::tuple<ULONGLONG, ULONGLONG>;

constexpr ACCESS_MASK kReadRights = FILE_READ_DATA | FILE_EXECUTE;
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA;

struct Entry {
  ACCESS_MASK access;
  ULONG share;
  PEPROCESS owner;
};

// The name a delete-pending file loses at its last close, held by its folder, so that a move of
// the folder meanwhile does not keep the file.
struct PendingDelete {
  int folder;  // O_PATH descriptor
  std::string name;
};

struct ShareTable {
  std::mutex lock;
  std::multimap<Key, Entry> open;
  std::map<Key, PendingDelete> deletePending;
};

ShareTable& Shares() {
  static ShareTable* table = new ShareTable();  // never destroyed: handles close while the process exits
  return *table;
}

Key KeyOf(const FILE_SHARE_KEY* key) { return Key{key->Device, key->Inode}; }

bool HasDataAccess(ACCESS_MASK access) { return (access & (kReadRights | kWriteRights | DELETE)) != 0; }

bool Conflicts(const Entry& existing, ACCESS_MASK access, ULONG share) {
  auto wants = [](ACCESS_MASK rights, ACCESS_MASK kind) { return (rights & kind) != 0; };
  if (wants(access, kReadRights) && !(existing.share & FILE_SHARE_READ)) return true;
  if (wants(access, kWriteRights) && !(existing.share & FILE_SHARE_WRITE)) return true;
  if (wants(access, DELETE) && !(existing.share & FILE_SHARE_DELETE)) return true;
  if (wants(existing.access, kReadRights) && !(share & FILE_SHARE_READ)) return true;
  if (wants(existing.access, kWriteRights) && !(share & FILE_SHARE_WRITE)) return true;
  if (wants(existing.access, DELETE) && !(share & FILE_SHARE_DELETE)) return true;
  return false;
}

NTSTATUS CheckLocked(const ShareTable& t, const Key& key, ACCESS_MASK access, ULONG share) {
  if (t.deletePending.count(key) != 0) return STATUS_DELETE_PENDING;
  if (!HasDataAccess(access)) return STATUS_SUCCESS;
  auto [first, last] = t.open.equal_range(key);
  for (auto it = first; it != last; ++it)
    if (HasDataAccess(it->second.access) && Conflicts(it->second, access, share)) return STATUS_SHARING_VIOLATION;
  return STATUS_SUCCESS;
}

// The name goes unless it names another file by now. A failure has no caller left to be told, as
// on Windows.
void RemovePendingName(const Key& key, const PendingDelete& pending) {
  struct stat st;
  if (fstatat(pending.folder, pending.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      Key{static_cast<ULONGLONG>(st.st_dev), static_cast<ULONGLONG>(st.st_ino)} == key)
    unlinkat(pending.folder, pending.name.c_str(), 0);
  close(pending.folder);
}

// After an entry of `key` went: the last one of a delete-pending file removes its name.
void FinishPendingDeleteLocked(ShareTable& t, const Key& key) {
  auto pending = t.deletePending.find(key);
  if (pending == t.deletePending.end() || t.open.count(key) != 0) return;
  RemovePendingName(key, pending->second);
  t.deletePending.erase(pending);
}

void RemoveEntriesOf(PEPROCESS process) {
  ShareTable& t = Shares();
  std::lock_guard<std::mutex> guard(t.lock);
  std::vector<Key> touched;
  for (auto it = t.open.begin(); it != t.open.end();) {
    if (it->second.owner != process) {
      ++it;
      continue;
    }
    touched.push_back(it->first);
    it = t.open.erase(it);
  }
  for (const Key& key : touched) FinishPendingDeleteLocked(t, key);
}

void RemoveEntriesAtProcessEnd() {
  static std::once_flag registered;
  std::call_once(registered, [] { platform::kernel::AddProcessEndWork(RemoveEntriesOf); });
}

}  // namespace

extern "C" {

NTSTATUS NTAPI NtAddFileShare(const FILE_SHARE_KEY* Key, ACCESS_MASK Access, ULONG ShareAccess) {
  if (Key == nullptr) return STATUS_ACCESS_VIOLATION;
  RemoveEntriesAtProcessEnd();
  ShareTable& t = Shares();
  std::lock_guard<std::mutex> guard(t.lock);
  NTSTATUS status = CheckLocked(t, KeyOf(Key), Access, ShareAccess);
  if (!NT_SUCCESS(status)) return status;
  t.open.emplace(KeyOf(Key), Entry{Access, ShareAccess, platform::kernel::CurrentUserProcess()});
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtRemoveFileShare(const FILE_SHARE_KEY* Key, ACCESS_MASK Access, ULONG ShareAccess) {
  if (Key == nullptr) return STATUS_ACCESS_VIOLATION;
  PEPROCESS process = platform::kernel::CurrentUserProcess();
  ShareTable& t = Shares();
  std::lock_guard<std::mutex> guard(t.lock);
  auto [first, last] = t.open.equal_range(KeyOf(Key));
  for (auto it = first; it != last; ++it) {
    if (it->second.owner != process || it->second.access != Access || it->second.share != ShareAccess) continue;
    t.open.erase(it);
    FinishPendingDeleteLocked(t, KeyOf(Key));
    return STATUS_SUCCESS;
  }
  return STATUS_NOT_FOUND;
}

NTSTATUS NTAPI NtCheckFileShare(const FILE_SHARE_KEY* Key, ACCESS_MASK Access, ULONG ShareAccess) {
  if (Key == nullptr) return STATUS_ACCESS_VIOLATION;
  ShareTable& t = Shares();
  std::lock_guard<std::mutex> guard(t.lock);
  return CheckLocked(t, KeyOf(Key), Access, ShareAccess);
}

NTSTATUS NTAPI NtDeleteFileShare(const FILE_SHARE_KEY* Key, const char* HostPath, ULONG HostPathLength) {
  if (Key == nullptr || (HostPath == nullptr && HostPathLength != 0)) return STATUS_ACCESS_VIOLATION;
  std::filesystem::path host(std::string(HostPath, HostPathLength));
  ShareTable& t = Shares();
  std::lock_guard<std::mutex> guard(t.lock);
  NTSTATUS status = CheckLocked(t, KeyOf(Key), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!NT_SUCCESS(status)) return status;
  if (t.open.count(KeyOf(Key)) == 0) return STATUS_NOT_FOUND;
  int folder = open(host.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return STATUS_OBJECT_PATH_NOT_FOUND;
  t.deletePending.emplace(KeyOf(Key), PendingDelete{folder, host.filename()});
  return STATUS_PENDING;
}

}  // extern "C"
