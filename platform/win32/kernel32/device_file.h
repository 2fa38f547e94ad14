// Device files: handles on the kernel's devices, opened by their Win32 device paths ("\\.\name",
// and "\\?\" device interface paths with an optional channel tail such as "\DmaSet2"), with reads,
// writes and I/O controls through the system calls.
//
// A handle opened without FILE_FLAG_OVERLAPPED is synchronous: every request returns when it has
// completed. On an overlapped handle a request may return FALSE with ERROR_IO_PENDING; the kernel
// then fills the OVERLAPPED's Internal (status) and InternalHigh (bytes) and signals its hEvent
// when the request completes (GetOverlappedResult, overlapped_io.h). An OVERLAPPED without an
// event is signalled through the handle itself.
#pragma once

#include <memory>

#include "platform/base/windows_types.h"
#include "platform/win32/kernel32/kernel_object_handle.h"

extern "C" {
// lpBytesReturned may be null only with an OVERLAPPED. A driver's warning status (for example
// output that did not fit) returns FALSE with its error and the bytes it reported.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);
}

namespace platform::win32 {

class DeviceFile : public KernelObjectHandle {
 public:
  // Takes over both kernel handles.
  DeviceFile(HANDLE kernelHandle, bool overlapped, HANDLE handleEvent);
  ~DeviceFile() override;

  bool Overlapped() const { return overlapped_; }
  // The kernel event that requests without an event of their own signal (overlapped handles only).
  HANDLE HandleEvent() const { return handleEvent_; }

 private:
  bool overlapped_;
  HANDLE handleEvent_;
};

// The device file behind `handle`, or null (no last error set).
std::shared_ptr<DeviceFile> DeviceFileOf(HANDLE handle);

// CreateFileW for a device path (the creation disposition already checked): the new handle, or
// INVALID_HANDLE_VALUE with the last error.
HANDLE OpenDevicePath(LPCWSTR path, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                      DWORD flagsAndAttributes);

// ReadFile and WriteFile on a device handle.
BOOL ReadDeviceFile(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteDeviceFile(HANDLE handle, LPCVOID buffer, DWORD length, LPDWORD bytesWritten, LPOVERLAPPED overlapped);

}  // namespace platform::win32
