#include "kernel_object_handle.h"

#include "../../base/winerror.h"
#include "../../kernel/syscall.h"
#include "last_error.h"

namespace platform::win32 {

KernelObjectHandle::~KernelObjectHandle() { NtClose(kernelHandle_); }

HANDLE KernelObjectHandle::Insert(HANDLE kernelHandle, const char* typeName) {
  auto object = std::make_shared<KernelObjectHandle>(kernelHandle, typeName);
  // The program's value is the kernel's. Only where one table serves handles of more than one
  // kernel process (user mode run inside the kernel's process) can that value be taken.
  const HANDLE same = HandleTable::InsertAt(kernelHandle, object);
  return same != nullptr ? same : HandleTable::Insert(std::move(object));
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
