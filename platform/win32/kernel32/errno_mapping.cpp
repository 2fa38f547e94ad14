#include "errno_mapping.h"

#include <sys/stat.h>

#include <cerrno>

#include "../../base/winerror.h"
#include "last_error.h"

namespace platform::win32 {
namespace {

struct ErrnoEntry {
  int error;
  DWORD win32;
};

// EEXIST and ENOENT depend on the call and the path and are handled before this table.
constexpr ErrnoEntry kTable[] = {
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EBUSY, ERROR_BUSY},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EBADF, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EIO, ERROR_IO_DEVICE},
    {ENXIO, ERROR_DEV_NOT_EXIST},
    {ENODEV, ERROR_DEV_NOT_EXIST},
    {ESPIPE, ERROR_SEEK},
    {EAGAIN, ERROR_LOCK_VIOLATION},
};

bool ParentFolderExists(const std::filesystem::path& hostPath) {
  struct stat st;
  return stat(hostPath.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

DWORD Win32ErrorFromErrno(int error, DWORD existsError) {
  if (error == EEXIST) return existsError;
  if (error == ENOENT) return ERROR_FILE_NOT_FOUND;
  for (const ErrnoEntry& entry : kTable)
    if (entry.error == error) return entry.win32;
  return ERROR_GEN_FAILURE;
}

DWORD Win32ErrorFromErrno(int error, const std::filesystem::path& hostPath, DWORD existsError) {
  if (error == ENOENT) return ParentFolderExists(hostPath) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  return Win32ErrorFromErrno(error, existsError);
}

BOOL FailWithErrno(int error, const std::filesystem::path& hostPath, DWORD existsError) {
  return FailWith(Win32ErrorFromErrno(error, hostPath, existsError));
}

BOOL FailWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace platform::win32
