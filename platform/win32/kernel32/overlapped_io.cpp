#include "overlapped_io.h"

#include "../../base/ntstatus.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "../../kernel/syscall.h"
#include "device_file_control.h"
#include "errno_mapping.h"
#include "status_mapping.h"
#include "synchronization.h"
#include "time_services.h"

namespace {

using platform::win32::DeviceFileOf;
using platform::win32::FailWith;
using platform::win32::HandleTable;

// The request's status as the kernel last wrote it (from another thread, maybe).
NTSTATUS StatusOf(const OVERLAPPED* overlapped) {
  return static_cast<NTSTATUS>(static_cast<ULONG>(__atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE)));
}

// Waits for the signal of the OVERLAPPED's completion; false with the last error set.
bool WaitForCompletion(HANDLE file, const OVERLAPPED* overlapped) {
  if (overlapped->hEvent != nullptr) return WaitForSingleObject(overlapped->hEvent, INFINITE) == WAIT_OBJECT_0;
  auto device = DeviceFileOf(file);
  if (!device || device->HandleEvent() == nullptr) return FailWith(ERROR_INVALID_HANDLE);
  return platform::win32::SucceededOrSetLastError(NtWaitForSingleObject(device->HandleEvent(), FALSE, nullptr));
}

}  // namespace

extern "C" {

BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  if (lpOverlapped == nullptr || lpNumberOfBytesTransferred == nullptr) {
    platform::VerifierFail("GetOverlappedResult without an OVERLAPPED or without a byte count");
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  NTSTATUS status = StatusOf(lpOverlapped);
  if (status == STATUS_PENDING) {
    if (!bWait) return FailWith(ERROR_IO_INCOMPLETE);
    if (!WaitForCompletion(hFile, lpOverlapped)) return FALSE;
    status = StatusOf(lpOverlapped);
    // The event was signalled by something other than the request's end: it is still running,
    // and is never reported as done.
    if (status == STATUS_PENDING) return FailWith(ERROR_IO_INCOMPLETE);
  }
  *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
  return platform::win32::SucceededOrSetLastError(status);
}

BOOL WINAPI CancelIo(HANDLE hFile) {
  auto device = DeviceFileOf(hFile);
  if (!device) return HandleTable::Lookup(hFile) ? TRUE : FailWith(ERROR_INVALID_HANDLE);
  IO_STATUS_BLOCK statusBlock{};
  return platform::win32::SucceededOrSetLastError(NtCancelIoFile(device->KernelHandle(), &statusBlock));
}

BOOL WINAPI CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
  auto device = DeviceFileOf(hFile);
  if (!device) return FailWith(HandleTable::Lookup(hFile) ? ERROR_NOT_FOUND : ERROR_INVALID_HANDLE);
  IO_STATUS_BLOCK statusBlock{};
  return platform::win32::SucceededOrSetLastError(
      NtCancelIoFileEx(device->KernelHandle(), reinterpret_cast<PIO_STATUS_BLOCK>(lpOverlapped), &statusBlock));
}

}  // extern "C"
