#include "file_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "errno_mapping.h"
#include "file_api_control.h"
#include "last_error.h"

namespace platform::win32 {
namespace {

class MappingObject : public HandleObject {
 public:
  MappingObject(int fd, ULONGLONG size) : fd_(fd), size_(size) {}
  ~MappingObject() override { close(fd_); }
  const char* TypeName() const override { return "file mapping"; }
  int Descriptor() const { return fd_; }
  ULONGLONG Size() const { return size_; }

 private:
  int fd_;  // a descriptor of its own, so the file handle may close first
  ULONGLONG size_;
};

struct ViewState {
  std::mutex lock;
  std::map<ULONG_PTR, SIZE_T> views;  // base -> mapped length
};

ViewState& Views() {
  static ViewState state;
  return state;
}

HANDLE FailNull(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// Reads what the file still holds into the view; the rest stays zero.
bool FillView(int fd, BYTE* view, SIZE_T length, ULONGLONG offset) {
  SIZE_T done = 0;
  while (done < length) {
    ssize_t n = pread(fd, view + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<SIZE_T>(n);
  }
  return true;
}

}  // namespace
}  // namespace platform::win32

using namespace platform::win32;

extern "C" {

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  // Only what the system uses: unnamed read-only mappings of files.
  if (lpName || (flProtect & 0xFFu) != PAGE_READONLY || hFile == INVALID_HANDLE_VALUE) return FailNull(ERROR_INVALID_PARAMETER);
  std::shared_ptr<FileObject> file = FileFromHandle(hFile);
  if (!file) return nullptr;
  if (file->IsDirectory() || !file->Has(FILE_READ_DATA)) return FailNull(ERROR_ACCESS_DENIED);
  struct stat st;
  if (fstat(file->Descriptor(), &st) != 0) return FailNull(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
  ULONGLONG fileSize = static_cast<ULONGLONG>(st.st_size);
  ULONGLONG size = (static_cast<ULONGLONG>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
  if (size == 0) size = fileSize;
  if (size == 0) return FailNull(ERROR_FILE_INVALID);
  if (size > fileSize) return FailNull(ERROR_NOT_ENOUGH_MEMORY);  // a read-only mapping cannot grow the file
  int fd = dup(file->Descriptor());
  if (fd < 0) return FailNull(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
  SetLastError(ERROR_SUCCESS);
  return HandleTable::Insert(std::make_shared<MappingObject>(fd, size));
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap) {
  std::shared_ptr<MappingObject> mapping = HandleTable::Get<MappingObject>(hFileMappingObject);
  if (!mapping) return FailNull(ERROR_INVALID_HANDLE);
  if (dwDesiredAccess & (FILE_MAP_WRITE | FILE_MAP_COPY | FILE_MAP_EXECUTE)) return FailNull(ERROR_ACCESS_DENIED);
  ULONGLONG offset = (static_cast<ULONGLONG>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  if (offset % kAllocationGranularity != 0) return FailNull(ERROR_MAPPED_ALIGNMENT);
  if (offset >= mapping->Size()) return FailNull(ERROR_ACCESS_DENIED);
  SIZE_T length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : static_cast<SIZE_T>(mapping->Size() - offset);
  if (length > mapping->Size() - offset) return FailNull(ERROR_ACCESS_DENIED);
  void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) return FailNull(ERROR_NOT_ENOUGH_MEMORY);
  if (!FillView(mapping->Descriptor(), static_cast<BYTE*>(view), length, offset)) {
    int error = errno;
    munmap(view, length);
    return FailNull(Win32ErrorFromErrno(error, ERROR_FILE_EXISTS));
  }
  mprotect(view, length, PROT_READ);
  ViewState& s = Views();
  std::lock_guard<std::mutex> guard(s.lock);
  s.views.emplace(reinterpret_cast<ULONG_PTR>(view), length);
  return view;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
  SIZE_T length = 0;
  {
    ViewState& s = Views();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.views.find(reinterpret_cast<ULONG_PTR>(lpBaseAddress));
    if (it != s.views.end()) {
      length = it->second;
      s.views.erase(it);
    }
  }
  if (length == 0) {
    platform::VerifierFail("UnmapViewOfFile of an address that is not the start of a mapped view");
    return FailWith(ERROR_INVALID_ADDRESS);
  }
  munmap(const_cast<LPVOID>(lpBaseAddress), length);
  return TRUE;
}

}  // extern "C"
