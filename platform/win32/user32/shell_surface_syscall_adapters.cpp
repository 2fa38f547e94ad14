// The shell surface's system calls as they arrive from a program process: the records are copied
// in whole (a NOTIFYICONDATAW is always taken at its full size: user32's client pads a shorter
// one), the call runs on the copies, and what it wrote goes back.
#include "../../base/winerror.h"
#include "../../kernel/syscall_adapter.h"
#include "../../kernel/syscall_server.h"
#include "desktop_parameter_calls.h"
#include "menu_calls.h"
#include "message_box_calls.h"
#include "notify_icon_calls.h"

namespace platform::win32::user32 {
namespace {

using kernel::ArgHandle;
using kernel::ArgUlong;
using kernel::CallerBuffer;
using kernel::CallerIn;
using kernel::CallerMemory;
using kernel::CallerOut;
using kernel::CallerText;
using kernel::SyscallArguments;
using syscall_wire::Number;

constexpr size_t kMessageBoxTextLimit = 32768;

NTSTATUS DesktopParameters(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_DESKTOP_CHANGE> change;
  CallerOut<USER_DESKTOP_PARAMETERS> parameters(a[1]);
  NTSTATUS status = change.Load(caller, a[0]);
  if (status == STATUS_SUCCESS) status = parameters.Probe(caller);
  if (status != STATUS_SUCCESS) return status;
  NTSTATUS result = NtUserDesktopParameters(change.Get(), parameters.Get());
  if (result != ERROR_SUCCESS) return result;
  return parameters.StoreBack(caller);
}

NTSTATUS NotifyIcon(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<NOTIFYICONDATAW> data;
  NTSTATUS status = data.Load(caller, a[1]);
  if (status != STATUS_SUCCESS) return status;
  return NtUserNotifyIcon(ArgUlong(a[0]), data.Get());
}

NTSTATUS OpenMessageBox(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_MESSAGE_BOX> record;
  CallerText text;
  NTSTATUS status = record.Load(caller, a[1]);
  if (status == STATUS_SUCCESS) status = text.Load(caller, a[2], kMessageBoxTextLimit);
  if (status != STATUS_SUCCESS) return status;
  return NtUserOpenMessageBox(static_cast<HWND>(ArgHandle(a[0])), record.Get(), text.Get());
}

NTSTATUS OpenMenu(const CallerMemory& caller, const SyscallArguments& a) {
  ULONG count = ArgUlong(a[3]);
  if (count > USER_MENU_ITEM_LIMIT) return static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER);
  CallerBuffer items;
  NTSTATUS status = items.Load(caller, a[2], count * sizeof(USER_MENU_ITEM));
  if (status != STATUS_SUCCESS) return status;
  return NtUserOpenMenu(static_cast<HWND>(ArgHandle(a[0])), static_cast<HWND>(ArgHandle(a[1])),
                        static_cast<const USER_MENU_ITEM*>(items.Get()), count);
}

void AddShellSurfaceSyscalls(kernel::SyscallTable& table) {
  table.Add(Number::NtUserDesktopParameters, DesktopParameters);
  table.Add(Number::NtUserNotifyIcon, NotifyIcon);
  table.Add(Number::NtUserOpenMessageBox, OpenMessageBox);
  table.Add(Number::NtUserOpenMenu, OpenMenu);
}

struct Registration {
  Registration() { kernel::AddSyscallFamily(AddShellSurfaceSyscalls); }
} registration;

}  // namespace
}  // namespace platform::win32::user32
