#include "device_file_control.h"

#include <string>

#include "../../base/ntstatus.h"
#include "../../base/utf16_text.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "../../kernel/syscall.h"
#include "file_api.h"
#include "errno_mapping.h"
#include "last_error.h"
#include "status_mapping.h"

// The kernel fills an OVERLAPPED as the status block of its request.
static_assert(offsetof(OVERLAPPED, Internal) == offsetof(IO_STATUS_BLOCK, Status) &&
              offsetof(OVERLAPPED, InternalHigh) == offsetof(IO_STATUS_BLOCK, Information) &&
              sizeof(IO_STATUS_BLOCK) == 2 * sizeof(ULONG_PTR));

namespace platform::win32 {
namespace {

constexpr size_t kDevicePathLimit = 32767;

// "\\.\X" and "\\?\X" both name "\??\X" of the kernel's namespace.
std::u16string KernelPathOf(LPCWSTR path) {
  std::u16string_view text(path, TextLength(path, kDevicePathLimit));
  return u"\\??\\" + std::u16string(text.substr(4));
}

ULONG KernelDisposition(DWORD creationDisposition) {
  switch (creationDisposition) {
    case CREATE_NEW:
      return FILE_CREATE;
    case CREATE_ALWAYS:
      return FILE_OVERWRITE_IF;
    case OPEN_ALWAYS:
      return FILE_OPEN_IF;
    case TRUNCATE_EXISTING:
      return FILE_OVERWRITE;
    default:
      return FILE_OPEN;
  }
}

// What one read, write or I/O control hands to the system call.
struct DeviceRequest {
  HANDLE file = nullptr;
  HANDLE event = nullptr;
  PIO_STATUS_BLOCK statusBlock = nullptr;
  LARGE_INTEGER offset{};
  PLARGE_INTEGER byteOffset = nullptr;
  bool synchronous = true;
  IO_STATUS_BLOCK localStatus{};
};

// Looks the handle and the OVERLAPPED's event up; false with the last error set. The user handle
// is not held during the request, so that a CloseHandle meanwhile reaches the driver at once.
bool PrepareRequest(HANDLE handle, LPOVERLAPPED overlapped, const char* call, DeviceRequest& request) {
  std::shared_ptr<DeviceFile> device = DeviceFileOf(handle);
  if (!device) return FailWith(HandleTable::Lookup(handle) ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
  if (device->Overlapped() && overlapped == nullptr) {
    // The kernel would fill a status block on this call's stack after the call has returned.
    VerifierFail(std::string(call) + " on an overlapped device handle without an OVERLAPPED");
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  request.file = device->KernelHandle();
  request.synchronous = !device->Overlapped();
  request.statusBlock = &request.localStatus;
  if (overlapped == nullptr) return true;
  if (overlapped->hEvent != nullptr) {
    request.event = KernelObjectHandle::KernelHandleOf(overlapped->hEvent);
    if (request.event == nullptr) return false;
  } else {
    request.event = device->HandleEvent();
  }
  request.offset.QuadPart = static_cast<LONGLONG>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) |
                                                  overlapped->Offset);
  request.byteOffset = &request.offset;
  request.statusBlock = reinterpret_cast<PIO_STATUS_BLOCK>(overlapped);
  overlapped->Internal = static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_PENDING));
  overlapped->InternalHigh = 0;
  return true;
}

// The Win32 answer for a request's status: TRUE with the byte count, FALSE with ERROR_IO_PENDING
// while it runs, FALSE with the mapped error (and, for a warning, the bytes the driver reported).
BOOL FinishRequest(NTSTATUS status, const DeviceRequest& request, bool read, LPDWORD bytes) {
  if (status == STATUS_PENDING) return FailWith(ERROR_IO_PENDING);
  // A synchronous read at the end of the data succeeds with no bytes, as for files.
  if (read && request.synchronous && status == STATUS_END_OF_FILE) return TRUE;
  if (NT_ERROR(status)) return SucceededOrSetLastError(status);
  if (bytes != nullptr) *bytes = static_cast<DWORD>(request.statusBlock->Information);
  return SucceededOrSetLastError(status);
}

BOOL TransferDeviceFile(bool read, HANDLE handle, LPVOID buffer, DWORD length, LPDWORD bytes,
                        LPOVERLAPPED overlapped) {
  DeviceRequest request;
  if (!PrepareRequest(handle, overlapped, read ? "ReadFile" : "WriteFile", request)) return FALSE;
  auto call = read ? NtReadFile : NtWriteFile;
  NTSTATUS status = call(request.file, request.event, nullptr, overlapped, request.statusBlock, buffer, length,
                         request.byteOffset, nullptr);
  return FinishRequest(status, request, read, bytes);
}

}  // namespace

DeviceFile::DeviceFile(HANDLE kernelHandle, bool overlapped, HANDLE handleEvent)
    : KernelObjectHandle(kernelHandle, "device file"), overlapped_(overlapped), handleEvent_(handleEvent) {}

DeviceFile::~DeviceFile() {
  if (handleEvent_ != nullptr) NtClose(handleEvent_);
}

std::shared_ptr<DeviceFile> DeviceFileOf(HANDLE handle) { return HandleTable::Get<DeviceFile>(handle); }

HANDLE OpenDevicePath(LPCWSTR path, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                      DWORD flagsAndAttributes) {
  const bool overlapped = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
  HANDLE handleEvent = nullptr;
  if (overlapped && !SucceededOrSetLastError(NtCreateEvent(&handleEvent, 0, nullptr, NotificationEvent, FALSE)))
    return INVALID_HANDLE_VALUE;
  std::u16string kernelPath = KernelPathOf(path);
  UNICODE_STRING name;
  name.Buffer = kernelPath.data();
  name.Length = static_cast<USHORT>(kernelPath.size() * sizeof(WCHAR));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  IO_STATUS_BLOCK statusBlock{};
  HANDLE kernelHandle = nullptr;
  NTSTATUS status = kernelPath.size() * sizeof(WCHAR) > 0xFFFF
                        ? STATUS_OBJECT_NAME_INVALID
                        : NtCreateFile(&kernelHandle, desiredAccess | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes,
                                       &statusBlock, nullptr, flagsAndAttributes & 0xFFFFu, shareMode,
                                       KernelDisposition(creationDisposition),
                                       overlapped ? 0 : FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    if (handleEvent != nullptr) NtClose(handleEvent);
    SucceededOrSetLastError(status);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = HandleTable::Insert(std::make_shared<DeviceFile>(kernelHandle, overlapped, handleEvent));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL ReadDeviceFile(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  return TransferDeviceFile(true, handle, buffer, length, bytesRead, overlapped);
}

BOOL WriteDeviceFile(HANDLE handle, LPCVOID buffer, DWORD length, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  return TransferDeviceFile(false, handle, const_cast<LPVOID>(buffer), length, bytesWritten, overlapped);
}

}  // namespace platform::win32

using namespace platform::win32;

extern "C" BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                LPOVERLAPPED lpOverlapped) {
  if (lpBytesReturned == nullptr && lpOverlapped == nullptr) {
    platform::VerifierFail("DeviceIoControl without a byte count and without an OVERLAPPED");
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
  DeviceRequest request;
  if (!PrepareRequest(hDevice, lpOverlapped, "DeviceIoControl", request)) return FALSE;
  NTSTATUS status = NtDeviceIoControlFile(request.file, request.event, nullptr, lpOverlapped, request.statusBlock,
                                          dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize);
  return FinishRequest(status, request, false, lpBytesReturned);
}
