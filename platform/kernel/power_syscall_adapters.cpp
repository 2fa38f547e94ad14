// The power event-queue calls of program processes (power_syscalls.h).
#include "power_syscalls.h"
#include "syscall_adapter.h"

namespace platform::kernel {
namespace {

using syscall_wire::Number;

NTSTATUS CreateQueueOfCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return CreateQueueForCaller(caller, a, NtCreatePowerEventQueue, NtClosePowerEventQueue);
}

NTSTATUS CloseQueueOfCaller(const CallerMemory&, const SyscallArguments& a) {
  return NtClosePowerEventQueue(ArgUlong(a[0]));
}

NTSTATUS GetEventOfCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return TakeEventForCaller<POWER_USER_EVENT>(caller, a, NtGetPowerEvent);
}

NTSTATUS AnswerEventOfCaller(const CallerMemory&, const SyscallArguments& a) {
  return NtAnswerPowerEvent(ArgUlong(a[0]), ArgUlong(a[1]));
}

}  // namespace

void AddPowerSyscalls(SyscallTable& table) {
  table.Add(Number::NtCreatePowerEventQueue, CreateQueueOfCaller);
  table.Add(Number::NtClosePowerEventQueue, CloseQueueOfCaller);
  table.Add(Number::NtGetPowerEvent, GetEventOfCaller);
  table.Add(Number::NtAnswerPowerEvent, AnswerEventOfCaller);
}

}  // namespace platform::kernel
