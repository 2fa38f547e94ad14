#include "file_attributes_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../../base/file_time_control.h"
#include "../../base/winerror.h"
#include "errno_mapping.h"
#include "file_api_control.h"
#include "last_error.h"
#include "win32_path.h"

namespace platform::win32 {
namespace {

constexpr const char* kAttributesName = "user.tdlink.attributes";
constexpr const char* kCreationTimeName = "user.tdlink.creation_time";
// What the extended attribute holds: everything settable except READONLY on files.
constexpr DWORD kStoredOnFiles = kSettableAttributes & ~FILE_ATTRIBUTE_READONLY;

DWORD DecodeDword(const unsigned char* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24); }

bool DecodeFileTime(const unsigned char* b, ssize_t n, FILETIME& out) {
  if (n != 8) return false;
  ULONGLONG value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | b[i];
  out = UInt64ToFileTime(value);
  return true;
}

void EncodeFileTime(const FILETIME& ft, unsigned char* b) {
  ULONGLONG value = FileTimeToUInt64(ft);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A statx time as a timespec (whose nanoseconds are a C long, 32 bits on x86).
timespec TimespecOf(const statx_timestamp& t) { return timespec{t.tv_sec, static_cast<long>(t.tv_nsec)}; }

// The creation time: the stored one, else the birth time, else the last write time.
FILETIME CreationTime(ssize_t storedBytes, const unsigned char* stored, const struct statx& sx) {
  FILETIME ft;
  if (DecodeFileTime(stored, storedBytes, ft)) return ft;
  if (sx.stx_mask & STATX_BTIME) return FileTimeFromTimespec(TimespecOf(sx.stx_btime));
  return FileTimeFromTimespec(TimespecOf(sx.stx_mtime));
}

int StoreAttributes(DWORD stored, int (*set)(const void*, const char*, const void*, size_t),
                    int (*remove)(const void*, const char*), const void* target) {
  if (stored == 0) {
    if (remove(target, kAttributesName) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
    return 0;
  }
  unsigned char bytes[4] = {static_cast<unsigned char>(stored), static_cast<unsigned char>(stored >> 8),
                            static_cast<unsigned char>(stored >> 16), static_cast<unsigned char>(stored >> 24)};
  return set(target, kAttributesName, bytes, sizeof bytes) == 0 ? 0 : errno;
}

int SetOnPath(const void* t, const char* n, const void* v, size_t s) { return lsetxattr(static_cast<const char*>(t), n, v, s, 0); }
int RemoveOnPath(const void* t, const char* n) { return lremovexattr(static_cast<const char*>(t), n); }
int SetOnFd(const void* t, const char* n, const void* v, size_t s) { return fsetxattr(*static_cast<const int*>(t), n, v, s, 0); }
int RemoveOnFd(const void* t, const char* n) { return fremovexattr(*static_cast<const int*>(t), n); }

mode_t ModeWithReadOnly(mode_t mode, bool readOnly) {
  if (readOnly) return mode & ~static_cast<mode_t>(0222);
  if ((mode & 0222) == 0) return mode | S_IWUSR;
  return mode;
}

// What the attribute calls refuse of an entry that exists: a file named as a folder ("C:\f.txt\")
// is no path, and a file whose delete is pending cannot be opened any more.
DWORD RefusalOf(const WindowsPath& path, const std::filesystem::path& host, const HostFileInfo& info) {
  if (path.trailingSeparator && !(info.attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_PATH_NOT_FOUND;
  if (IsDeletePending(host)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// Resolves an attribute call's path (links kept) and the entry's information; ERROR_SUCCESS or
// the error to report.
DWORD QueryNamedEntry(LPCWSTR text, std::filesystem::path& host, HostFileInfo& info) {
  WindowsPath path;
  DWORD error = ResolveWindowsPath(text, path, host, MAX_PATH - 1, FinalLink::kKeep);
  if (error == ERROR_SUCCESS) error = QueryHostFile(host, info);
  if (error == ERROR_SUCCESS) error = RefusalOf(path, host, info);
  return error;
}

bool IsUnchanged(const FILETIME* ft) {
  if (!ft) return true;
  ULONGLONG value = FileTimeToUInt64(*ft);
  return value == 0 || value == ~0ull;
}

}  // namespace

FILETIME FileTimeFromTimespec(const struct timespec& ts) {
  return UInt64ToFileTime(FileTimeToUInt64(UnixTimeToFileTime(ts.tv_sec)) + static_cast<ULONGLONG>(ts.tv_nsec) / 100);
}

struct timespec TimespecFromFileTime(const FILETIME& ft) {
  int64_t seconds = FileTimeToUnixTime(ft);
  ULONGLONG rest = FileTimeToUInt64(ft) - FileTimeToUInt64(UnixTimeToFileTime(seconds));
  return timespec{static_cast<time_t>(seconds), static_cast<decltype(timespec::tv_nsec)>(rest * 100)};
}

bool IsReadOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

DWORD StoredAttributes(const std::filesystem::path& hostPath) {
  unsigned char bytes[4];
  if (lgetxattr(hostPath.c_str(), kAttributesName, bytes, sizeof bytes) != 4) return 0;
  return DecodeDword(bytes);
}

DWORD QueryHostFile(const std::filesystem::path& hostPath, HostFileInfo& info) {
  struct statx sx;
  if (statx(AT_FDCWD, hostPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return Win32ErrorFromErrno(errno, hostPath, ERROR_FILE_EXISTS);
  info = HostFileInfo{};
  unsigned char stored[8];
  ssize_t storedBytes = lgetxattr(hostPath.c_str(), kCreationTimeName, stored, sizeof stored);
  info.creationTime = CreationTime(storedBytes, stored, sx);
  info.lastAccessTime = FileTimeFromTimespec(TimespecOf(sx.stx_atime));
  info.lastWriteTime = FileTimeFromTimespec(TimespecOf(sx.stx_mtime));
  if (S_ISLNK(sx.stx_mode)) {
    info.symbolicLink = true;
    info.attributes = FILE_ATTRIBUTE_REPARSE_POINT;
    // Only a link that stays inside its drive is looked through.
    std::optional<std::filesystem::path> inside = LinkTargetInsideDrive(hostPath);
    struct stat target;
    if (inside && stat(inside->c_str(), &target) == 0 && S_ISDIR(target.st_mode))
      info.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return ERROR_SUCCESS;
  }
  DWORD attributes = StoredAttributes(hostPath);
  if (S_ISDIR(sx.stx_mode)) {
    attributes = (attributes & kSettableAttributes) | FILE_ATTRIBUTE_DIRECTORY;
  } else {
    attributes &= kStoredOnFiles;
    if ((sx.stx_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    info.size = sx.stx_size;
  }
  info.attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return ERROR_SUCCESS;
}

// A file's attributes are stored first and its read-only permission changed last: a reader takes
// the permission first and the stored part after it, so whoever sees the new read-only state also
// sees the rest of the change (never a read-only copy that still has its archive bit). A drive
// that stores nothing (ENOTSUP) still takes the read-only permission.
int ApplyAttributes(const std::filesystem::path& hostPath, DWORD attributes) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return ENOTSUP;  // a link carries no attributes of its own here
  bool directory = S_ISDIR(st.st_mode);
  DWORD stored = attributes & (directory ? kSettableAttributes : kStoredOnFiles);
  const int storing = StoreAttributes(stored, SetOnPath, RemoveOnPath, hostPath.c_str());
  if (directory || (storing != 0 && storing != ENOTSUP)) return storing;
  mode_t mode = ModeWithReadOnly(st.st_mode & 07777, attributes & FILE_ATTRIBUTE_READONLY);
  if (mode != (st.st_mode & 07777) && chmod(hostPath.c_str(), mode) != 0) return errno;
  return storing;
}

int ApplyAttributes(int fd, bool directory, DWORD attributes) {
  DWORD stored = attributes & (directory ? kSettableAttributes : kStoredOnFiles);
  const int storing = StoreAttributes(stored, SetOnFd, RemoveOnFd, &fd);
  if (directory || (storing != 0 && storing != ENOTSUP)) return storing;
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  mode_t mode = ModeWithReadOnly(st.st_mode & 07777, attributes & FILE_ATTRIBUTE_READONLY);
  if (mode != (st.st_mode & 07777) && fchmod(fd, mode) != 0) return errno;
  return storing;
}

}  // namespace platform::win32

using namespace platform::win32;

extern "C" {

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(lpFileName, GetFileExInfoStandard, &data)) return INVALID_FILE_ATTRIBUTES;
  return data.dwFileAttributes;
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) return FailWith(ERROR_INVALID_PARAMETER);
  std::filesystem::path host;
  HostFileInfo info;
  if (DWORD error = QueryNamedEntry(lpFileName, host, info); error != ERROR_SUCCESS) return FailWith(error);
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  data->dwFileAttributes = info.attributes;
  data->ftCreationTime = info.creationTime;
  data->ftLastAccessTime = info.lastAccessTime;
  data->ftLastWriteTime = info.lastWriteTime;
  data->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(info.size);
  return TRUE;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  std::filesystem::path host;
  HostFileInfo info;
  if (DWORD error = QueryNamedEntry(lpFileName, host, info); error != ERROR_SUCCESS) return FailWith(error);
  int failure = ApplyAttributes(host, dwFileAttributes & kSettableAttributes);
  if (failure != 0) return FailWithErrno(failure, host, ERROR_FILE_EXISTS);
  return TRUE;
}

BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime) {
  std::shared_ptr<FileObject> file = FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!file->Has(FILE_READ_ATTRIBUTES)) return FailWith(ERROR_ACCESS_DENIED);
  struct statx sx;
  if (statx(file->Descriptor(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return FailWith(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
  unsigned char stored[8];
  ssize_t storedBytes = fgetxattr(file->Descriptor(), kCreationTimeName, stored, sizeof stored);
  if (lpCreationTime) *lpCreationTime = CreationTime(storedBytes, stored, sx);
  if (lpLastAccessTime) *lpLastAccessTime = FileTimeFromTimespec(TimespecOf(sx.stx_atime));
  if (lpLastWriteTime) *lpLastWriteTime = FileTimeFromTimespec(TimespecOf(sx.stx_mtime));
  return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  std::shared_ptr<FileObject> file = FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!file->Has(FILE_WRITE_ATTRIBUTES)) return FailWith(ERROR_ACCESS_DENIED);
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (!IsUnchanged(lpLastAccessTime)) times[0] = TimespecFromFileTime(*lpLastAccessTime);
  if (!IsUnchanged(lpLastWriteTime)) times[1] = TimespecFromFileTime(*lpLastWriteTime);
  if (futimens(file->Descriptor(), times) != 0) return FailWith(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
  if (!IsUnchanged(lpCreationTime)) {
    // The host cannot set a birth time: the creation time is kept beside the file.
    unsigned char bytes[8];
    EncodeFileTime(*lpCreationTime, bytes);
    if (fsetxattr(file->Descriptor(), kCreationTimeName, bytes, sizeof bytes, 0) != 0)
      return FailWith(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
  }
  return TRUE;
}

}  // extern "C"
