// A user-mode handle whose object lives in the kernel (events, mutexes, semaphores, threads,
// device files): the handle-table entry holds the kernel handle and closes it when the last user
// handle for it (DuplicateHandle makes more) is closed.
#pragma once

#include <memory>

#include "handle_table.h"

namespace platform::win32 {

class KernelObjectHandle : public HandleObject {
 public:
  KernelObjectHandle(HANDLE kernelHandle, const char* typeName) : kernelHandle_(kernelHandle), typeName_(typeName) {}
  ~KernelObjectHandle() override;
  const char* TypeName() const override { return typeName_; }
  HANDLE KernelHandle() const { return kernelHandle_; }

  // Inserts a new user handle for `kernelHandle`, whose closing the entry takes over; its value
  // is the kernel handle's own.
  static HANDLE Insert(HANDLE kernelHandle, const char* typeName);
  // The kernel handle behind a user handle, or null (last error ERROR_INVALID_HANDLE).
  static HANDLE KernelHandleOf(HANDLE handle);

 private:
  HANDLE kernelHandle_;
  const char* typeName_;
};

}  // namespace platform::win32
