// The display model's system calls as they arrive from a program process: the records are copied
// in whole, the call runs on the copies, and what it wrote goes back.
#include "../../base/winerror.h"
#include "../../kernel/syscall_adapter.h"
#include "../../kernel/syscall_server.h"
#include "display_calls.h"

namespace platform::win32::user32 {
namespace {

using kernel::CallerIn;
using kernel::CallerMemory;
using kernel::CallerOut;
using kernel::SyscallArguments;
using syscall_wire::Number;

NTSTATUS DisplayState(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<USER_DISPLAY_STATE> state(a[0]);
  NTSTATUS status = state.Probe(caller);
  if (status != STATUS_SUCCESS) return status;
  NTSTATUS result = NtUserDisplayState(state.Get());
  if (result != ERROR_SUCCESS) return result;
  return state.StoreBack(caller);
}

NTSTATUS ChangeDisplay(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_DISPLAY_CHANGE> change;
  NTSTATUS status = change.Load(caller, a[0]);
  if (status != STATUS_SUCCESS) return status;
  return NtUserChangeDisplay(change.Get());
}

void AddDisplaySyscalls(kernel::SyscallTable& table) {
  table.Add(Number::NtUserDisplayState, DisplayState);
  table.Add(Number::NtUserChangeDisplay, ChangeDisplay);
}

struct Registration {
  Registration() { kernel::AddSyscallFamily(AddDisplaySyscalls); }
} registration;

}  // namespace
}  // namespace platform::win32::user32
