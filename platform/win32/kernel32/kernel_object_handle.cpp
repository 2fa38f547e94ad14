#include "platform/win32/kernel32/kernel_object_handle.h"

#include "platform/base/winerror.h"
#include "platform/kernel/syscall.h"
#include "platform/win32/kernel32/last_error.h"

namespace platform::win32 {

KernelObjectHandle::~KernelObjectHandle() { NtClose(kernelHandle_); }

HANDLE KernelObjectHandle::Insert(HANDLE kernelHandle, const char* typeName) {
  return HandleTable::Insert(std::make_shared<KernelObjectHandle>(kernelHandle, typeName));
}

HANDLE KernelObjectHandle::KernelHandleOf(HANDLE handle) {
  auto object = HandleTable::Get<KernelObjectHandle>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object->KernelHandle();
}

}  // namespace platform::win32
