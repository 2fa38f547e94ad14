#include "file_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>

#include "../../base/ntstatus.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "../../kernel/process_syscalls.h"
#include "../../kernel/section_syscalls.h"
#include "errno_mapping.h"
#include "file_api_control.h"
#include "kernel_object_handle.h"
#include "last_error.h"
#include "named_objects.h"
#include "status_mapping.h"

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

// A view of this process: a copy of a file's part, or a view of a section the kernel keeps.
struct View {
  SIZE_T length;
  bool ofSection;
};

struct ViewState {
  std::mutex lock;
  std::map<ULONG_PTR, View> views;  // by base address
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

void RecordView(LPVOID base, SIZE_T length, bool ofSection) {
  ViewState& s = Views();
  std::lock_guard<std::mutex> guard(s.lock);
  s.views.emplace(reinterpret_cast<ULONG_PTR>(base), View{length, ofSection});
}

ULONGLONG Combined(DWORD high, DWORD low) { return (static_cast<ULONGLONG>(high) << 32) | low; }

// A mapping of the paging file: a section in the kernel, shared by every program that opens it.
HANDLE CreateSectionMapping(DWORD flProtect, ULONGLONG size, LPCWSTR lpName) {
  const DWORD protect = flProtect & 0xFFu;
  const DWORD attributes = flProtect & ~0xFFu;
  if ((protect != PAGE_READWRITE && protect != PAGE_READONLY) || (attributes & ~SEC_COMMIT) != 0 || size == 0)
    return FailNull(ERROR_INVALID_PARAMETER);
  NamedAttributes name;
  if (!name.Set(lpName)) return nullptr;
  LARGE_INTEGER maximum;
  maximum.QuadPart = static_cast<LONGLONG>(size);
  if (maximum.QuadPart < 0) return FailNull(ERROR_NOT_ENOUGH_MEMORY);
  HANDLE section = nullptr;
  NTSTATUS status = NtCreateSection(&section, SECTION_ALL_ACCESS, name.Get(), &maximum, protect, SEC_COMMIT, nullptr);
  return HandleForCreated(status, section, "file mapping");
}

// A read-only mapping of a file, unnamed: its views are private copies.
HANDLE CreateFileCopyMapping(HANDLE hFile, DWORD flProtect, ULONGLONG size, LPCWSTR lpName) {
  if (lpName || (flProtect & 0xFFu) != PAGE_READONLY) return FailNull(ERROR_INVALID_PARAMETER);
  std::shared_ptr<FileObject> file = FileFromHandle(hFile);
  if (!file) return nullptr;
  if (file->IsDirectory() || !file->Has(FILE_READ_DATA)) return FailNull(ERROR_ACCESS_DENIED);
  struct stat st;
  if (fstat(file->Descriptor(), &st) != 0) return FailNull(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
  ULONGLONG fileSize = static_cast<ULONGLONG>(st.st_size);
  if (size == 0) size = fileSize;
  if (size == 0) return FailNull(ERROR_FILE_INVALID);
  if (size > fileSize) return FailNull(ERROR_NOT_ENOUGH_MEMORY);  // a read-only mapping cannot grow the file
  int fd = dup(file->Descriptor());
  if (fd < 0) return FailNull(Win32ErrorFromErrno(errno, ERROR_FILE_EXISTS));
  SetLastError(ERROR_SUCCESS);
  return HandleTable::Insert(std::make_shared<MappingObject>(fd, size));
}

LPVOID MapFileCopy(MappingObject& mapping, DWORD access, ULONGLONG offset, SIZE_T length) {
  if (access & (FILE_MAP_WRITE | FILE_MAP_COPY | FILE_MAP_EXECUTE)) return FailNull(ERROR_ACCESS_DENIED);
  if (offset % kAllocationGranularity != 0) return FailNull(ERROR_MAPPED_ALIGNMENT);
  if (offset >= mapping.Size()) return FailNull(ERROR_ACCESS_DENIED);
  if (length == 0) length = static_cast<SIZE_T>(mapping.Size() - offset);
  if (length > mapping.Size() - offset) return FailNull(ERROR_ACCESS_DENIED);
  void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) return FailNull(ERROR_NOT_ENOUGH_MEMORY);
  if (!FillView(mapping.Descriptor(), static_cast<BYTE*>(view), length, offset)) {
    int error = errno;
    munmap(view, length);
    return FailNull(Win32ErrorFromErrno(error, ERROR_FILE_EXISTS));
  }
  mprotect(view, length, PROT_READ);
  RecordView(view, length, false);
  return view;
}

LPVOID MapSection(HANDLE section, DWORD access, ULONGLONG offset, SIZE_T length) {
  // FILE_MAP_COPY shares its bit with the section's query right (part of FILE_MAP_ALL_ACCESS): it
  // asks for a copy-on-write view only alone. Neither that nor executable views are offered.
  if (access == FILE_MAP_COPY || (access & FILE_MAP_EXECUTE) != 0 || (access & (FILE_MAP_READ | FILE_MAP_WRITE)) == 0)
    return FailNull(ERROR_INVALID_PARAMETER);
  const ULONG protect = (access & FILE_MAP_WRITE) != 0 ? PAGE_READWRITE : PAGE_READONLY;
  PVOID base = nullptr;
  LARGE_INTEGER start;
  start.QuadPart = static_cast<LONGLONG>(offset);
  if (start.QuadPart < 0) return FailNull(ERROR_ACCESS_DENIED);
  SIZE_T size = length;
  NTSTATUS status = NtMapViewOfSection(section, NtCurrentProcess(), &base, 0, 0, &start, &size, ViewShare, 0, protect);
  if (!SucceededOrSetLastError(status)) return nullptr;
  RecordView(base, size, true);
  return base;
}

}  // namespace
}  // namespace platform::win32

using namespace platform::win32;

extern "C" {

HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  const ULONGLONG size = Combined(dwMaximumSizeHigh, dwMaximumSizeLow);
  if (hFile == INVALID_HANDLE_VALUE) return CreateSectionMapping(flProtect, size, lpName);
  return CreateFileCopyMapping(hFile, flProtect, size, lpName);
}

HANDLE WINAPI OpenFileMappingW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  // The FILE_MAP_* rights are the section's own.
  return OpenNamed(NtOpenSection, dwDesiredAccess, lpName, "file mapping");
}

LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap) {
  const ULONGLONG offset = Combined(dwFileOffsetHigh, dwFileOffsetLow);
  if (std::shared_ptr<MappingObject> mapping = HandleTable::Get<MappingObject>(hFileMappingObject))
    return MapFileCopy(*mapping, dwDesiredAccess, offset, dwNumberOfBytesToMap);
  HANDLE section = KernelObjectHandle::KernelHandleOf(hFileMappingObject);
  if (section == nullptr) return nullptr;
  return MapSection(section, dwDesiredAccess, offset, dwNumberOfBytesToMap);
}

BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress) {
  std::optional<View> view;
  {
    ViewState& s = Views();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.views.find(reinterpret_cast<ULONG_PTR>(lpBaseAddress));
    if (it != s.views.end()) {
      view = it->second;
      s.views.erase(it);
    }
  }
  if (!view) {
    platform::VerifierFail("UnmapViewOfFile of an address that is not the start of a mapped view");
    return FailWith(ERROR_INVALID_ADDRESS);
  }
  if (view->ofSection) return SucceededOrSetLastError(NtUnmapViewOfSection(NtCurrentProcess(), const_cast<LPVOID>(lpBaseAddress)));
  munmap(const_cast<LPVOID>(lpBaseAddress), view->length);
  return TRUE;
}

BOOL WINAPI FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T) {
  const auto address = reinterpret_cast<ULONG_PTR>(lpBaseAddress);
  ViewState& s = Views();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.views.upper_bound(address);
  if (it == s.views.begin()) return FailWith(ERROR_INVALID_ADDRESS);
  --it;
  if (address - it->first >= it->second.length) return FailWith(ERROR_INVALID_ADDRESS);
  return TRUE;
}

}  // extern "C"
