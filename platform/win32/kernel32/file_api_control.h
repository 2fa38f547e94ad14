// The platform's own controls beside the Windows interface of file_api.h: what the platform's other
// parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <memory>

#include "file_api.h"
#include "handle_table.h"
#include "win32_path.h"

namespace platform::win32 {

// An open file or folder. Its share entry lives as long as the object (duplicated handles share
// it, as they share a Windows file object).
class FileObject : public HandleObject {
 public:
  FileObject(int fd, std::filesystem::path hostPath, WindowsPath path, DWORD access, DWORD share, bool directory);
  ~FileObject() override;
  const char* TypeName() const override { return "file"; }

  int Descriptor() const { return fd_; }
  const std::filesystem::path& HostPath() const { return hostPath_; }
  const WindowsPath& Path() const { return path_; }
  bool IsDirectory() const { return directory_; }
  // Access rights after GENERIC_* were expanded.
  DWORD Access() const { return access_; }
  bool Has(DWORD rights) const { return (access_ & rights) != 0; }

 private:
  int fd_;
  std::filesystem::path hostPath_;
  WindowsPath path_;
  DWORD access_;
  DWORD share_;
  bool directory_;
  dev_t device_;
  ino_t inode_;
};

// The file object behind `handle`, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<FileObject> FileFromHandle(HANDLE handle);

// The sharing check of Windows for an operation on an existing entry (a delete asks for DELETE
// with every share flag). True when every open handle of the process allows it.
bool SharingAllows(const std::filesystem::path& hostPath, DWORD access, DWORD share);

// True for the host entry of a file whose delete waits for its last handle to close.
bool IsDeletePending(const std::filesystem::path& hostPath);

}  // namespace platform::win32
