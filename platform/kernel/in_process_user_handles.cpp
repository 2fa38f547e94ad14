// Compiled into each executable that runs user mode in the kernel's own process: the kernel
// translates the program's handle values through kernel32's handle table.
#include "kernel_handles_control.h"
#include "../win32/kernel32/kernel_object_handle.h"

namespace {

HANDLE KernelHandleBehind(HANDLE userHandle) {
  if (!platform::win32::HandleTable::Lookup(userHandle)) return nullptr;
  return platform::win32::KernelObjectHandle::KernelHandleOf(userHandle);
}

[[maybe_unused]] const bool g_registered = (platform::kernel::SetUserHandleTranslator(&KernelHandleBehind), true);

}  // namespace
