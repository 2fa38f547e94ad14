// The clipboard's system call as the kernel runs it, on records already in the kernel's memory:
// a program's call arrives through its adapter (clipboard_syscall_adapters.cpp), the computer's
// own user mode calls it directly.
#include "../../base/winerror.h"
#include "clipboard_calls.h"
#include "clipboard_store.h"

extern "C" NTSTATUS NtUserClipboard(ULONG operation, const USER_CLIPBOARD_ARGS* in, USER_CLIPBOARD_ARGS* out,
                                    PVOID data, ULONG size) {
  if (in == nullptr || out == nullptr) return static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER);
  return static_cast<NTSTATUS>(
      platform::win32::user32::ClipboardStore::OfComputer().Call(operation, *in, out, data, size));
}
