// The clipboard's system call as it arrives from a program process: the record comes in, and the
// data buffer in whole (a Set's bytes) or probed for writing (a Get's and a format name's); what
// the call wrote goes back.
#include "../../base/winerror.h"
#include "../../kernel/syscall_adapter.h"
#include "../../kernel/syscall_server.h"
#include "clipboard_calls.h"

namespace platform::win32::user32 {
namespace {

using kernel::ArgUlong;
using kernel::CallerBuffer;
using kernel::CallerIn;
using kernel::CallerMemory;
using kernel::CallerOut;
using kernel::SyscallArguments;
using syscall_wire::Number;

bool WritesData(ULONG operation) { return operation == UserClipboardGet || operation == UserClipboardFormatName; }

NTSTATUS Clipboard(const CallerMemory& caller, const SyscallArguments& a) {
  ULONG operation = ArgUlong(a[0]);
  ULONG size = ArgUlong(a[4]);
  CallerIn<USER_CLIPBOARD_ARGS> in;
  CallerOut<USER_CLIPBOARD_ARGS> out(a[2]);
  CallerBuffer data;
  NTSTATUS status = in.Load(caller, a[1]);
  if (status == STATUS_SUCCESS && (in.Get() == nullptr || out.Get() == nullptr)) status = STATUS_ACCESS_VIOLATION;
  if (status == STATUS_SUCCESS) status = out.Probe(caller);
  if (status == STATUS_SUCCESS && a[3] != 0) {
    status = WritesData(operation) ? data.LoadForOutput(caller, a[3], size) : data.Load(caller, a[3], size);
  }
  if (status != STATUS_SUCCESS) return status;
  NTSTATUS result = NtUserClipboard(operation, in.Get(), out.Get(), data.Get(), a[3] != 0 ? size : 0);
  if (result == ERROR_SUCCESS && WritesData(operation) && data.Get() != nullptr) {
    size_t written = operation == UserClipboardGet ? out.Value().dataSize
                                                   : (static_cast<size_t>(out.Value().dataSize) + 1) * sizeof(WCHAR);
    status = data.StoreBack(caller, std::min<size_t>(written, size));
    if (status != STATUS_SUCCESS) return status;
  }
  status = out.StoreBack(caller);
  return status == STATUS_SUCCESS ? result : status;
}

void AddClipboardSyscalls(kernel::SyscallTable& table) { table.Add(Number::NtUserClipboard, Clipboard); }

struct Registration {
  Registration() { kernel::AddSyscallFamily(AddClipboardSyscalls); }
} registration;

}  // namespace
}  // namespace platform::win32::user32
