#include "kernel_object_handle.h"

#include "../../base/winerror.h"
#include "../../kernel/syscall.h"
#include "last_error.h"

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
