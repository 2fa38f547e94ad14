// The platform's own controls beside the Windows interface of file_attributes.h: what the
// platform's other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <sys/stat.h>
#include <filesystem>

#include "file_attributes.h"

namespace platform::win32 {

// Attributes that SetFileAttributesW and file creation may set.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What one directory entry is, as Windows reports it.
struct HostFileInfo {
  DWORD attributes = 0;
  ULONGLONG size = 0;
  FILETIME creationTime{};
  FILETIME lastAccessTime{};
  FILETIME lastWriteTime{};
  bool symbolicLink = false;
};

// ERROR_SUCCESS and `info`, or the mapped error (ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND).
DWORD QueryHostFile(const std::filesystem::path& hostPath, HostFileInfo& info);

// True when a regular file's permissions make it read-only in Windows terms.
bool IsReadOnlyFile(const struct stat& st);

// Applies Windows attributes to an entry: READONLY as permissions on files, the rest stored.
// Returns 0 or an errno.
int ApplyAttributes(const std::filesystem::path& hostPath, DWORD attributes);
int ApplyAttributes(int fd, bool directory, DWORD attributes);

// The stored part (HIDDEN, SYSTEM, ...) of an entry's attributes; 0 when none is stored.
DWORD StoredAttributes(const std::filesystem::path& hostPath);

// FILETIME <-> host time.
FILETIME FileTimeFromTimespec(const struct timespec& ts);
struct timespec TimespecFromFileTime(const FILETIME& ft);

}  // namespace platform::win32
