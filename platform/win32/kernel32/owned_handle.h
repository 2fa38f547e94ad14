// OwnedHandle: a kernel handle the holder closes (CloseHandle) when it goes. Null and
// INVALID_HANDLE_VALUE hold nothing.
#pragma once

#include "../../base/windows_types.h"
#include "synchronization.h"

namespace platform::win32 {

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (Valid()) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace platform::win32
