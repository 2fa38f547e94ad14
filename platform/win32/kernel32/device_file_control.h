// The platform's own controls beside the Windows interface of device_file.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <memory>

#include "device_file.h"
#include "kernel_object_handle.h"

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
