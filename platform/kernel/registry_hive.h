// The registry hive of the simulated computer: one tree of keys under \Registry (with the roots
// "Machine" and "User"), each key holding named, typed values. The hive lives in memory and is kept
// in a file of the computer's installation image.
//
// Persistence: the hive is written to its file when asked (FlushHive, which ZwFlushKey and
// RegFlushKey reach, and the computer's shutdown), not on every change, as Windows writes its
// hives lazily. A write never tears the file: the whole hive goes to a temporary file beside it,
// which is synced and then renamed over the old one, so a write cut short leaves the old hive.
// Volatile keys (REG_OPTION_VOLATILE) are never written.
//
// Key and value names are compared without regard to case (UpcaseChar) and keep the case they were
// created with. Subkeys enumerate in case-insensitive name order and values in the order they were
// first set; both orders are stable across changes to other entries and across a save and reload.
// Every operation takes the hive's lock, so the hive may be used from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../base/ntstatus.h"
#include "../base/windows_types.h"
#include "registry_types.h"

namespace platform::kernel::registry {

struct KeyNode;
using Key = std::shared_ptr<KeyNode>;

struct Value {
  std::u16string name;  // empty for the key's default value
  ULONG type = REG_NONE;
  std::vector<UCHAR> data;
};

struct SubkeyInfo {
  std::u16string name;
  LARGE_INTEGER lastWriteTime{};
};

// The key "\Registry". Paths below are relative to a key: parts separated by single backslashes,
// "" naming the key itself.
Key RootKey();

// STATUS_OBJECT_NAME_NOT_FOUND when a part is missing, STATUS_OBJECT_NAME_INVALID for an empty
// part, STATUS_KEY_DELETED when `base` was deleted.
NTSTATUS OpenKey(const Key& base, std::u16string_view path, Key* key);
// Creates only the last part of `path`; its parent must exist (else STATUS_OBJECT_NAME_NOT_FOUND).
// An existing key is opened. `disposition` (optional) gets REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY.
NTSTATUS CreateKey(const Key& base, std::u16string_view path, bool isVolatile, Key* key, ULONG* disposition);
// Opens `path` below `base`, creating every missing part (not volatile).
NTSTATUS CreateKeyPath(const Key& base, std::u16string_view path, Key* key);
// Deletes a key that has no subkeys (STATUS_CANNOT_DELETE otherwise, and for the roots). Keys
// still held stay valid objects whose every operation gives STATUS_KEY_DELETED.
NTSTATUS DeleteKey(const Key& key);

NTSTATUS SetValue(const Key& key, std::u16string_view name, ULONG type, const void* data, size_t size);
NTSTATUS QueryValue(const Key& key, std::u16string_view name, Value* value);
NTSTATUS DeleteValue(const Key& key, std::u16string_view name);
// The entry at `index`; STATUS_NO_MORE_ENTRIES past the last.
NTSTATUS EnumerateSubkey(const Key& key, ULONG index, SubkeyInfo* info);
NTSTATUS EnumerateValue(const Key& key, ULONG index, Value* value);

// The key's name as created, and its full path ("\Registry\Machine\...").
std::u16string KeyName(const Key& key);
std::u16string KeyPath(const Key& key);

// Boot: replaces the hive with the one kept in `path` (a file of the installation image) and
// remembers the file for later flushes. STATUS_OBJECT_NAME_NOT_FOUND when there is no file,
// STATUS_REGISTRY_CORRUPT when it is not a whole hive; the hive in memory is then unchanged.
NTSTATUS LoadHive(const std::string& path);
// Writes the hive to `path` (temporary file, sync, rename) and makes it the hive's file.
// STATUS_REGISTRY_IO_FAILED when it could not be written; the old file is then untouched.
NTSTATUS SaveHive(const std::string& path);
// Writes the hive to its file (shutdown, ZwFlushKey). Success with nothing to do for a hive that
// has no file.
NTSTATUS FlushHive();
// An empty hive (\Registry\Machine and \Registry\User only) with no file: a computer before its
// image is made, and tests.
void ResetHive();

}  // namespace platform::kernel::registry
