#include "file_api_control.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <tuple>

#include "../../base/utf16_text.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "../../kernel/file_share_syscalls.h"
#include "device_file_control.h"
#include "errno_mapping.h"
#include "status_mapping.h"
#include "file_attributes_control.h"
#include "last_error.h"

namespace platform::win32 {
namespace {

constexpr DWORD kReadRights = FILE_READ_DATA | FILE_EXECUTE;
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kAllFileRights = 0x001F01FFu;

// The share modes of the computer's open files are kept by its kernel (file_share_syscalls.h), so
// that handles of every program conflict as Windows' do.
using FileKey = FILE_SHARE_KEY;

FileKey KeyOf(const struct stat& st) {
  return FileKey{static_cast<ULONGLONG>(st.st_dev), static_cast<ULONGLONG>(st.st_ino)};
}

// ERROR_ACCESS_DENIED for a file whose delete is pending (Windows reports it so), else the share
// table's answer.
DWORD ShareRefusal(NTSTATUS status) {
  if (status == STATUS_DELETE_PENDING) return ERROR_ACCESS_DENIED;
  if (status == STATUS_SHARING_VIOLATION) return ERROR_SHARING_VIOLATION;
  return NT_SUCCESS(status) ? ERROR_SUCCESS : RtlNtStatusToDosError(status);
}

// Enters a new handle in the share table. A file whose delete is pending cannot be opened any
// more.
DWORD AddShare(const FileKey& key, DWORD access, DWORD share) { return ShareRefusal(NtAddFileShare(&key, access, share)); }

bool SharingAllowsEntry(const struct stat& st, DWORD access, DWORD share) {
  FileKey key = KeyOf(st);
  return NtCheckFileShare(&key, access, share) != STATUS_SHARING_VIOLATION;
}

bool IsDeletePendingEntry(const struct stat& st) {
  FileKey key = KeyOf(st);
  return NtCheckFileShare(&key, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) == STATUS_DELETE_PENDING;
}

DWORD ExpandAccess(DWORD access) {
  DWORD rights = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (access & GENERIC_READ) rights |= FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA | READ_CONTROL | SYNCHRONIZE;
  if (access & GENERIC_WRITE)
    rights |= FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | READ_CONTROL | SYNCHRONIZE;
  if (access & GENERIC_EXECUTE) rights |= FILE_EXECUTE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) rights |= kAllFileRights;
  return rights;
}

HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

int OpenFlagsFor(DWORD access) {
  bool read = access & kReadRights;
  bool write = access & kWriteRights;
  int flags = O_CLOEXEC;
  if (read && write)
    flags |= O_RDWR;
  else if (write)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  if ((access & FILE_APPEND_DATA) && !(access & FILE_WRITE_DATA)) flags |= O_APPEND;
  return flags;
}

// Refusals for opening an existing file that Windows makes before touching it, but for the
// file's pending delete.
DWORD RefuseOpenExisting(const std::filesystem::path& host, const struct stat& st, DWORD access, DWORD disposition,
                         DWORD requestedAttributes, DWORD flags) {
  if (disposition == CREATE_NEW) return ERROR_FILE_EXISTS;
  if (S_ISDIR(st.st_mode)) {
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS)) return ERROR_ACCESS_DENIED;
    if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
  }
  bool replaces = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  if (IsReadOnlyFile(st) && (replaces || (access & (kWriteRights | DELETE)))) return ERROR_ACCESS_DENIED;
  if (disposition == CREATE_ALWAYS) {
    DWORD hiddenSystem = StoredAttributes(host) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if ((hiddenSystem & requestedAttributes) != hiddenSystem) return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

// Refusals for opening an existing file that Windows makes before touching it. A pending delete
// comes first; an open refused for nothing else meets it when its handle enters the share table
// (AddShare), before anything touches the file, so that only a refusal asks the share table now.
DWORD CheckOpenExisting(const std::filesystem::path& host, const struct stat& st, DWORD access, DWORD disposition,
                        DWORD requestedAttributes, DWORD flags) {
  const DWORD refusal = RefuseOpenExisting(host, st, access, disposition, requestedAttributes, flags);
  if (refusal != ERROR_SUCCESS && IsDeletePendingEntry(st)) return ERROR_ACCESS_DENIED;
  return refusal;
}

struct OpenResult {
  int fd = -1;
  bool existed = false;
  bool directory = false;
  DWORD error = ERROR_SUCCESS;
};

// `folderOnly`: the name ended in a separator, so that it can name an existing folder only.
OpenResult OpenHostFile(const std::filesystem::path& host, DWORD access, DWORD disposition, DWORD flagsAndAttributes,
                        bool folderOnly) {
  const DWORD requested = flagsAndAttributes & kSettableAttributes;
  for (int attempt = 0; attempt < 8; ++attempt) {
    OpenResult r;
    struct stat st;
    if (stat(host.c_str(), &st) == 0) {
      r.existed = true;
      r.directory = S_ISDIR(st.st_mode);
      r.error = folderOnly && !r.directory
                    ? ERROR_INVALID_NAME
                    : CheckOpenExisting(host, st, access, disposition, requested, flagsAndAttributes);
      if (r.error != ERROR_SUCCESS) return r;
      // The path was resolved link by link: a link that appeared since is not followed.
      r.fd = open(host.c_str(), (r.directory ? (O_RDONLY | O_DIRECTORY | O_CLOEXEC) : OpenFlagsFor(access)) | O_NOFOLLOW);
    } else if (errno != ENOENT) {
      r.error = Win32ErrorFromErrno(errno, host, ERROR_FILE_EXISTS);
      return r;
    } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
      r.error = Win32ErrorFromErrno(ENOENT, host, ERROR_FILE_EXISTS);
      return r;
    } else if (folderOnly) {
      // No file is made under a folder's name; a missing folder on the way is still told as such.
      const DWORD missing = Win32ErrorFromErrno(ENOENT, host, ERROR_FILE_EXISTS);
      r.error = missing == ERROR_PATH_NOT_FOUND ? missing : ERROR_INVALID_NAME;
      return r;
    } else {
      r.fd = open(host.c_str(), OpenFlagsFor(access) | O_CREAT | O_EXCL, 0666);
      if (r.fd < 0 && errno == EEXIST) continue;  // created by someone else meanwhile: look again
    }
    if (r.fd < 0) r.error = Win32ErrorFromErrno(errno, host, ERROR_FILE_EXISTS);
    return r;
  }
  return OpenResult{-1, false, false, ERROR_SHARING_VIOLATION};
}

// Truncation and attributes after the sharing check succeeded.
DWORD FinishOpen(int fd, bool existed, bool directory, DWORD disposition, DWORD flagsAndAttributes) {
  const DWORD requested = flagsAndAttributes & kSettableAttributes;
  if (directory) return ERROR_SUCCESS;
  bool truncate = existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  if (truncate && ftruncate(fd, 0) != 0) return Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS);
  if (!existed || disposition == CREATE_ALWAYS) {
    int error = ApplyAttributes(fd, false, requested | FILE_ATTRIBUTE_ARCHIVE);
    if (error != 0 && error != ENOTSUP) return Win32ErrorFromErrno(error, ERROR_FILE_EXISTS);
  }
  return ERROR_SUCCESS;
}

BOOL ReadAll(int fd, BYTE* buffer, DWORD count, const ULONGLONG* offset, DWORD& done) {
  done = 0;
  while (done < count) {
    ssize_t n = offset ? pread(fd, buffer + done, count - done, static_cast<off_t>(*offset + done))
                       : read(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWith(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  return TRUE;
}

BOOL WriteAll(int fd, const BYTE* buffer, DWORD count, const ULONGLONG* offset, DWORD& done) {
  done = 0;
  while (done < count) {
    ssize_t n = offset ? pwrite(fd, buffer + done, count - done, static_cast<off_t>(*offset + done))
                       : write(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWith(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
    done += static_cast<DWORD>(n);
  }
  return TRUE;
}

ULONGLONG OverlappedOffset(const OVERLAPPED* overlapped) {
  return (static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
}

// A synchronous file given an OVERLAPPED reads or writes at its offset, and the file pointer
// ends up after the transfer, as on Windows.
void CompleteOverlapped(int fd, LPOVERLAPPED overlapped, ULONGLONG offset, DWORD done) {
  overlapped->Internal = 0;
  overlapped->InternalHigh = done;
  lseek(fd, static_cast<off_t>(offset + done), SEEK_SET);
}

std::shared_ptr<FileObject> DataFile(HANDLE handle, DWORD rights) {
  std::shared_ptr<FileObject> file = FileFromHandle(handle);
  if (!file) return nullptr;
  if (file->IsDirectory()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return nullptr;
  }
  if (!file->Has(rights)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return file;
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A link that leads out of its drive is nothing the process can look into: it counts as a link
// to a file.
bool IsDirectoryLink(const std::filesystem::path& host) {
  std::optional<std::filesystem::path> inside = LinkTargetInsideDrive(host);
  struct stat target;
  return inside && stat(inside->c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

bool IsFolderEntry(const std::filesystem::path& host, const struct stat& st) {
  return S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && IsDirectoryLink(host));
}

// A name that ends in a separator and leads to a file (or to a link to one) names nothing.
bool NamesFileAsFolder(const WindowsPath& path, const std::filesystem::path& host) {
  struct stat st;
  return path.trailingSeparator && lstat(host.c_str(), &st) == 0 && !IsFolderEntry(host, st);
}

// Resolves a path argument; on failure sets the last error.
bool Resolve(LPCWSTR text, WindowsPath& path, std::filesystem::path& host, FinalLink finalLink,
             size_t maxLength = MAX_PATH - 1) {
  DWORD error = ResolveWindowsPath(text, path, host, maxLength, finalLink);
  if (error != ERROR_SUCCESS) SetLastError(error);
  return error == ERROR_SUCCESS;
}

bool Lstat(const std::filesystem::path& host, struct stat& st) { return lstat(host.c_str(), &st) == 0; }

BOOL CopyData(int from, int to) {
  BYTE buffer[1 << 16];
  for (;;) {
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWith(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
    if (n == 0) return TRUE;
    DWORD written = 0;
    if (!WriteAll(to, buffer, static_cast<DWORD>(n), nullptr, written)) return FALSE;
  }
}

BOOL CopyResolvedFile(const std::filesystem::path& sourceHost, const std::filesystem::path& targetHost, bool failIfExists) {
  struct stat source;
  if (stat(sourceHost.c_str(), &source) != 0) return FailWithErrno(errno, sourceHost, ERROR_FILE_EXISTS);
  if (S_ISDIR(source.st_mode) || IsDeletePendingEntry(source)) return FailWith(ERROR_ACCESS_DENIED);
  if (!SharingAllowsEntry(source, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE)) return FailWith(ERROR_SHARING_VIOLATION);
  const DWORD sourceAttributes = (StoredAttributes(sourceHost) | (IsReadOnlyFile(source) ? FILE_ATTRIBUTE_READONLY : 0));
  struct stat target;
  bool targetExists = stat(targetHost.c_str(), &target) == 0;
  if (targetExists) {
    if (IsDeletePendingEntry(target)) return FailWith(ERROR_ACCESS_DENIED);
    if (failIfExists) return FailWith(ERROR_FILE_EXISTS);
    if (SameEntry(source, target)) return FailWith(ERROR_SHARING_VIOLATION);
    if (S_ISDIR(target.st_mode) || IsReadOnlyFile(target)) return FailWith(ERROR_ACCESS_DENIED);
    DWORD hiddenSystem = StoredAttributes(targetHost) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if ((hiddenSystem & sourceAttributes) != hiddenSystem) return FailWith(ERROR_ACCESS_DENIED);
    if (!SharingAllowsEntry(target, FILE_WRITE_DATA | DELETE, 0)) return FailWith(ERROR_SHARING_VIOLATION);
  }
  // Both paths were resolved link by link: a link that appeared since is not followed.
  int from = open(sourceHost.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (from < 0) return FailWithErrno(errno, sourceHost, ERROR_FILE_EXISTS);
  int to = open(targetHost.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | (failIfExists ? O_EXCL : 0),
                0666);
  if (to < 0) {
    int error = errno;
    close(from);
    return FailWithErrno(error, targetHost, ERROR_FILE_EXISTS);
  }
  BOOL copied = CopyData(from, to);
  if (copied) {
    struct timespec times[2] = {{0, UTIME_NOW}, source.st_mtim};
    futimens(to, times);
    ApplyAttributes(to, false, (sourceAttributes & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE);
  }
  DWORD error = GetLastError();
  close(from);
  close(to);
  if (!copied) {
    unlink(targetHost.c_str());  // never leave a partial copy behind
    return FailWith(error);
  }
  return TRUE;
}

// Removes a file's name now or, while handles hold the file open (each sharing delete), leaves
// that to the last of them to close: till then the name stays, listed but no longer to be opened,
// as on Windows.
BOOL DeleteFileEntry(const std::filesystem::path& host, const struct stat& st) {
  const FileKey key = KeyOf(st);
  const std::string hostText = host.string();
  NTSTATUS status = NtDeleteFileShare(&key, hostText.data(), static_cast<ULONG>(hostText.size()));
  if (status == STATUS_PENDING) return TRUE;
  if (status != STATUS_NOT_FOUND) return FailWith(ShareRefusal(status));
  if (unlink(host.c_str()) != 0) return FailWithErrno(errno, host, ERROR_FILE_EXISTS);
  return TRUE;
}

std::filesystem::path HostChild(const std::filesystem::path& parent, const std::u16string& name) {
  std::string narrow;
  Utf16ToUtf8(name, narrow);  // the name was checked when the path was resolved
  return parent / narrow;
}

}  // namespace

FileObject::FileObject(int fd, std::filesystem::path hostPath, WindowsPath path, DWORD access, DWORD share, bool directory)
    : fd_(fd), hostPath_(std::move(hostPath)), path_(std::move(path)), access_(access), share_(share), directory_(directory) {
  struct stat st;
  fstat(fd_, &st);
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

FileObject::~FileObject() {
  FileKey key{static_cast<ULONGLONG>(device_), static_cast<ULONGLONG>(inode_)};
  NtRemoveFileShare(&key, access_, share_);
  close(fd_);
}

std::shared_ptr<FileObject> FileFromHandle(HANDLE handle) {
  std::shared_ptr<FileObject> file = HandleTable::Get<FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

bool SharingAllows(const std::filesystem::path& hostPath, DWORD access, DWORD share) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return true;
  return SharingAllowsEntry(st, access, share);
}

bool IsDeletePending(const std::filesystem::path& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0 && IsDeletePendingEntry(st);
}

}  // namespace platform::win32

using namespace platform::win32;

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING || (dwShareMode & ~kShareAll))
    return FailHandle(ERROR_INVALID_PARAMETER);
  if (IsDevicePath(lpFileName))
    return OpenDevicePath(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
  // Asynchronous file I/O and delete-on-close are not offered for files here: refusing is safer than
  // silently behaving otherwise.
  if (dwFlagsAndAttributes & (FILE_FLAG_OVERLAPPED | FILE_FLAG_DELETE_ON_CLOSE)) return FailHandle(ERROR_NOT_SUPPORTED);
  DWORD access = ExpandAccess(dwDesiredAccess);
  if (dwCreationDisposition == TRUNCATE_EXISTING && !(access & FILE_WRITE_DATA)) return FailHandle(ERROR_INVALID_PARAMETER);
  WindowsPath path;
  std::filesystem::path host;
  if (!Resolve(lpFileName, path, host, FinalLink::kFollow)) return INVALID_HANDLE_VALUE;
  // A name that ends in a separator can name a folder only, and without FILE_FLAG_BACKUP_SEMANTICS
  // only a file may be opened.
  const bool folderOnly = path.trailingSeparator;
  if (folderOnly && !(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) return FailHandle(ERROR_INVALID_NAME);

  OpenResult opened = OpenHostFile(host, access, dwCreationDisposition, dwFlagsAndAttributes, folderOnly);
  if (opened.error != ERROR_SUCCESS) return FailHandle(opened.error);
  struct stat st;
  fstat(opened.fd, &st);
  if (DWORD refusal = AddShare(KeyOf(st), access, dwShareMode); refusal != ERROR_SUCCESS) {
    close(opened.fd);
    return FailHandle(refusal);
  }
  // From here the object owns the share entry and the descriptor.
  auto file = std::make_shared<FileObject>(opened.fd, host, path, access, dwShareMode, opened.directory);
  DWORD error = FinishOpen(opened.fd, opened.existed, opened.directory, dwCreationDisposition, dwFlagsAndAttributes);
  if (error != ERROR_SUCCESS) return FailHandle(error);
  bool noteExisting = opened.existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
  HANDLE handle = HandleTable::Insert(std::move(file));
  SetLastError(noteExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  if (!lpNumberOfBytesRead && !lpOverlapped) {
    platform::VerifierFail("ReadFile without a byte count and without an OVERLAPPED");
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  if (DeviceFileOf(hFile)) return ReadDeviceFile(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
  std::shared_ptr<FileObject> file = DataFile(hFile, FILE_READ_DATA);
  if (!file) return FALSE;
  if (!lpBuffer && nNumberOfBytesToRead) return FailWith(ERROR_NOACCESS);
  ULONGLONG offset = lpOverlapped ? OverlappedOffset(lpOverlapped) : 0;
  DWORD done = 0;
  BOOL ok = ReadAll(file->Descriptor(), static_cast<BYTE*>(lpBuffer), nNumberOfBytesToRead,
                    lpOverlapped ? &offset : nullptr, done);
  if (lpOverlapped) CompleteOverlapped(file->Descriptor(), lpOverlapped, offset, done);
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return ok;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  if (!lpNumberOfBytesWritten && !lpOverlapped) {
    platform::VerifierFail("WriteFile without a byte count and without an OVERLAPPED");
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  if (DeviceFileOf(hFile))
    return WriteDeviceFile(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
  std::shared_ptr<FileObject> file = DataFile(hFile, kWriteRights);
  if (!file) return FALSE;
  if (!lpBuffer && nNumberOfBytesToWrite) return FailWith(ERROR_NOACCESS);
  ULONGLONG offset = lpOverlapped ? OverlappedOffset(lpOverlapped) : 0;
  DWORD done = 0;
  BOOL ok = WriteAll(file->Descriptor(), static_cast<const BYTE*>(lpBuffer), nNumberOfBytesToWrite,
                     lpOverlapped ? &offset : nullptr, done);
  if (lpOverlapped) CompleteOverlapped(file->Descriptor(), lpOverlapped, offset, done);
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return ok;
}

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod) {
  std::shared_ptr<FileObject> file = FileFromHandle(hFile);
  if (!file) return FALSE;
  int fd = file->Descriptor();
  LONGLONG base = 0;
  if (dwMoveMethod == FILE_CURRENT) {
    base = lseek(fd, 0, SEEK_CUR);
  } else if (dwMoveMethod == FILE_END) {
    struct stat st;
    fstat(fd, &st);
    base = st.st_size;
  } else if (dwMoveMethod != FILE_BEGIN) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  LONGLONG target = 0;
  if (__builtin_add_overflow(base, liDistanceToMove.QuadPart, &target) || target < 0) return FailWith(ERROR_NEGATIVE_SEEK);
  if (lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) return FailWith(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = target;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  LARGE_INTEGER distance;
  if (lpDistanceToMoveHigh) {
    distance.LowPart = static_cast<DWORD>(lDistanceToMove);
    distance.HighPart = *lpDistanceToMoveHigh;
  } else {
    distance.QuadPart = lDistanceToMove;
  }
  std::shared_ptr<FileObject> file = FileFromHandle(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  LONGLONG before = lseek(file->Descriptor(), 0, SEEK_CUR);
  LARGE_INTEGER position;
  if (!SetFilePointerEx(hFile, distance, &position, dwMoveMethod)) return INVALID_SET_FILE_POINTER;
  if (!lpDistanceToMoveHigh && position.QuadPart > 0xFFFFFFFELL) {
    // The new position does not fit the 32-bit answer: stay where the pointer was.
    lseek(file->Descriptor(), static_cast<off_t>(before), SEEK_SET);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = position.HighPart;
  SetLastError(ERROR_SUCCESS);  // callers tell a position of 0xFFFFFFFF from failure by this
  return position.LowPart;
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  std::shared_ptr<FileObject> file = FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!lpFileSize) return FailWith(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (fstat(file->Descriptor(), &st) != 0) return FailWith(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
  lpFileSize->QuadPart = file->IsDirectory() ? 0 : st.st_size;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size.HighPart);
  SetLastError(ERROR_SUCCESS);  // as for SetFilePointer: a low part of 0xFFFFFFFF is not a failure
  return size.LowPart;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  std::shared_ptr<FileObject> file = DataFile(hFile, FILE_WRITE_DATA);
  if (!file) return FALSE;
  off_t position = lseek(file->Descriptor(), 0, SEEK_CUR);
  if (ftruncate(file->Descriptor(), position) != 0) return FailWith(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  std::shared_ptr<FileObject> file = DataFile(hFile, kWriteRights);
  if (!file) return FALSE;
  if (fsync(file->Descriptor()) != 0) return FailWith(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
  return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  WindowsPath path;
  std::filesystem::path host;
  // A folder's path leaves room for an 8.3 file name below MAX_PATH.
  if (!Resolve(lpPathName, path, host, FinalLink::kKeep, MAX_PATH - 12 - 1)) return FALSE;
  if (path.IsRoot()) return FailWith(ERROR_ALREADY_EXISTS);
  if (mkdir(host.c_str(), 0777) != 0) return FailWithErrno(errno, host, ERROR_ALREADY_EXISTS);
  return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  WindowsPath path;
  std::filesystem::path host;
  if (!Resolve(lpPathName, path, host, FinalLink::kKeep)) return FALSE;
  if (path.IsRoot()) return FailWith(ERROR_ACCESS_DENIED);
  struct stat st;
  if (!Lstat(host, st)) return FailWithErrno(errno, host, ERROR_ALREADY_EXISTS);
  if (S_ISLNK(st.st_mode)) {
    // A link to a folder is removed itself; what it points to stays untouched.
    if (!IsDirectoryLink(host)) return FailWith(ERROR_DIRECTORY);
    if (unlink(host.c_str()) != 0) return FailWithErrno(errno, host, ERROR_DIR_NOT_EMPTY);
    return TRUE;
  }
  if (!S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY);
  if (StoredAttributes(host) & FILE_ATTRIBUTE_READONLY) return FailWith(ERROR_ACCESS_DENIED);
  if (!SharingAllowsEntry(st, DELETE, kShareAll)) return FailWith(ERROR_SHARING_VIOLATION);
  if (rmdir(host.c_str()) != 0) return FailWithErrno(errno, host, ERROR_DIR_NOT_EMPTY);
  return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  WindowsPath path;
  std::filesystem::path host;
  if (!Resolve(lpFileName, path, host, FinalLink::kKeep)) return FALSE;
  // A delete opens its entry as a file, which no name ending in a separator can be.
  if (path.trailingSeparator) return FailWith(ERROR_INVALID_NAME);
  struct stat st;
  if (!Lstat(host, st)) return FailWithErrno(errno, host, ERROR_FILE_EXISTS);
  if (!S_ISLNK(st.st_mode)) {
    if (S_ISDIR(st.st_mode) || IsReadOnlyFile(st)) return FailWith(ERROR_ACCESS_DENIED);
    return DeleteFileEntry(host, st);
  }
  // The link itself goes, never its target; a link to a folder is a folder here.
  if (IsDirectoryLink(host)) return FailWith(ERROR_ACCESS_DENIED);
  if (unlink(host.c_str()) != 0) return FailWithErrno(errno, host, ERROR_FILE_EXISTS);
  return TRUE;
}

BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (!lpNewFileName || (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) ||
      (dwFlags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)))
    return FailWith(ERROR_INVALID_PARAMETER);
  const bool replace = dwFlags & MOVEFILE_REPLACE_EXISTING;
  WindowsPath sourcePath, targetPath;
  std::filesystem::path sourceHost, targetHost;
  if (!Resolve(lpExistingFileName, sourcePath, sourceHost, FinalLink::kKeep) ||
      !Resolve(lpNewFileName, targetPath, targetHost, FinalLink::kKeep))
    return FALSE;
  struct stat source;
  if (!Lstat(sourceHost, source)) return FailWithErrno(errno, sourceHost, ERROR_ALREADY_EXISTS);
  if (sourcePath.IsRoot() || targetPath.IsRoot()) return FailWith(ERROR_ACCESS_DENIED);
  const bool sourceIsFolder = IsFolderEntry(sourceHost, source);
  // A name that ends in a separator is a folder's: a file is neither found nor put under one.
  if ((sourcePath.trailingSeparator || targetPath.trailingSeparator) && !sourceIsFolder)
    return FailWith(ERROR_INVALID_NAME);

  // The share table is asked before the rename; a delete that becomes pending between the two
  // loses its file to the move, as a Windows rename racing a delete would.
  if (!S_ISLNK(source.st_mode)) {
    if (IsDeletePendingEntry(source)) return FailWith(ERROR_ACCESS_DENIED);
    if (!SharingAllowsEntry(source, DELETE, kShareAll)) return FailWith(ERROR_SHARING_VIOLATION);
  }
  struct stat target;
  bool targetExists = Lstat(targetHost, target);
  if (targetExists && SameEntry(source, target)) {
    // The same entry under another spelling: a change of case only.
    std::filesystem::path renamed = HostChild(targetHost.parent_path(), targetPath.Name());
    if (renamed != sourceHost && rename(sourceHost.c_str(), renamed.c_str()) != 0)
      return FailWithErrno(errno, renamed, ERROR_ALREADY_EXISTS);
    return TRUE;
  }
  if (targetExists) {
    if (!replace) return FailWith(ERROR_ALREADY_EXISTS);
    if (sourceIsFolder || S_ISDIR(target.st_mode) || IsReadOnlyFile(target) || IsDeletePendingEntry(target))
      return FailWith(ERROR_ACCESS_DENIED);
    if (!SharingAllowsEntry(target, DELETE, kShareAll)) return FailWith(ERROR_SHARING_VIOLATION);
  }
  const bool otherDrive = sourcePath.drive != targetPath.drive;
  if (!otherDrive) {
    unsigned int flags = replace ? 0 : RENAME_NOREPLACE;
    int moved = renameat2(AT_FDCWD, sourceHost.c_str(), AT_FDCWD, targetHost.c_str(), flags);
    if (moved != 0 && errno == EINVAL && flags != 0 && !Lstat(targetHost, target))
      moved = rename(sourceHost.c_str(), targetHost.c_str());  // a host file system without no-replace renames
    if (moved == 0) return TRUE;
    if (errno != EXDEV) return FailWithErrno(errno, targetHost, ERROR_ALREADY_EXISTS);
  }
  // Another volume: a file may be copied and its source deleted; a folder cannot move.
  if (!(dwFlags & MOVEFILE_COPY_ALLOWED) || sourceIsFolder) return FailWith(ERROR_NOT_SAME_DEVICE);
  std::filesystem::path copiedHost = sourceHost;
  if (S_ISLNK(source.st_mode)) {
    // What a link names is copied only from inside its own drive.
    std::optional<std::filesystem::path> inside = LinkTargetInsideDrive(sourceHost);
    if (!inside) return FailWith(ERROR_ACCESS_DENIED);
    copiedHost = *inside;
  }
  if (!CopyResolvedFile(copiedHost, targetHost, !replace)) {
    if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (unlink(sourceHost.c_str()) != 0) return FailWithErrno(errno, sourceHost, ERROR_ALREADY_EXISTS);
  return TRUE;
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  WindowsPath sourcePath, targetPath;
  std::filesystem::path sourceHost, targetHost;
  if (!Resolve(lpExistingFileName, sourcePath, sourceHost, FinalLink::kFollow) ||
      !Resolve(lpNewFileName, targetPath, targetHost, FinalLink::kFollow))
    return FALSE;
  // The copy is a file, which no name ending in a separator can be.
  if (NamesFileAsFolder(sourcePath, sourceHost) || targetPath.trailingSeparator) return FailWith(ERROR_INVALID_NAME);
  return CopyResolvedFile(sourceHost, targetHost, bFailIfExists != FALSE);
}

}  // extern "C"
