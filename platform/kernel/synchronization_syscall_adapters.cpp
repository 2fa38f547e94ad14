// The adapters of the synchronisation system calls (sync_syscalls.h): events, mutants, semaphores,
// the waits on them and the thread query, for a caller in a program process.
#include "dispatcher.h"
#include "sync_syscalls.h"
#include "syscall.h"
#include "syscall_adapter.h"

namespace platform::kernel {
namespace {

using Number = syscall_wire::Number;

// The enumerations a caller passes as plain numbers: values outside them are refused here, before
// they become enumerators they are not.
bool IsEventType(uint64_t value) { return value == NotificationEvent || value == SynchronizationEvent; }
bool IsWaitType(uint64_t value) { return value == WaitAll || value == WaitAny; }

// A call on a handle that reports a count or state it had before through `previousAddress`.
template <typename Call>
NTSTATUS WithPreviousValue(const CallerMemory& caller, uint64_t previousAddress, Call call) {
  CallerOut<LONG> previous(previousAddress);
  NTSTATUS status = previous.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  return StoreBackOnSuccess(caller, call(previous.Get()), previous);
}

NTSTATUS CreateEventForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  if (!IsEventType(a[3])) return STATUS_INVALID_PARAMETER;
  return OpenObjectForCaller(caller, a, [&](PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    return NtCreateEvent(handle, access, attributes, static_cast<EVENT_TYPE>(a[3]), ArgBoolean(a[4]));
  });
}

NTSTATUS OpenEventForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return OpenObjectForCaller(caller, a, NtOpenEvent);
}

NTSTATUS SetEventForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return WithPreviousValue(caller, a[1], [&](PLONG previous) { return NtSetEvent(ArgHandle(a[0]), previous); });
}

NTSTATUS ResetEventForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return WithPreviousValue(caller, a[1], [&](PLONG previous) { return NtResetEvent(ArgHandle(a[0]), previous); });
}

NTSTATUS WaitForSingleObjectForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<LARGE_INTEGER> timeout;
  NTSTATUS status = timeout.Load(caller, a[2]);
  if (!NT_SUCCESS(status)) return status;
  return NtWaitForSingleObject(ArgHandle(a[0]), ArgBoolean(a[1]), timeout.Get());
}

NTSTATUS WaitForMultipleObjectsForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  const ULONG count = ArgUlong(a[0]);
  if (count > MAXIMUM_WAIT_OBJECTS || !IsWaitType(a[2])) return STATUS_INVALID_PARAMETER;
  CallerBuffer handles;
  CallerIn<LARGE_INTEGER> timeout;
  NTSTATUS status = handles.Load(caller, a[1], count * sizeof(HANDLE));
  if (NT_SUCCESS(status)) status = timeout.Load(caller, a[4]);
  if (!NT_SUCCESS(status)) return status;
  return NtWaitForMultipleObjects(count, static_cast<PHANDLE>(handles.Get()), static_cast<WAIT_TYPE>(a[2]),
                                  ArgBoolean(a[3]), timeout.Get());
}

NTSTATUS CreateMutantForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return OpenObjectForCaller(caller, a, [&](PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    return NtCreateMutant(handle, access, attributes, ArgBoolean(a[3]));
  });
}

NTSTATUS OpenMutantForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return OpenObjectForCaller(caller, a, NtOpenMutant);
}

NTSTATUS ReleaseMutantForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return WithPreviousValue(caller, a[1], [&](PLONG previous) { return NtReleaseMutant(ArgHandle(a[0]), previous); });
}

NTSTATUS CreateSemaphoreForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return OpenObjectForCaller(caller, a, [&](PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    return NtCreateSemaphore(handle, access, attributes, ArgLong(a[3]), ArgLong(a[4]));
  });
}

NTSTATUS OpenSemaphoreForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return OpenObjectForCaller(caller, a, NtOpenSemaphore);
}

NTSTATUS ReleaseSemaphoreForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return WithPreviousValue(caller, a[2], [&](PLONG previous) {
    return NtReleaseSemaphore(ArgHandle(a[0]), ArgLong(a[1]), previous);
  });
}

NTSTATUS QueryInformationThreadForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  if (a[1] != ThreadBasicInformation) return STATUS_INVALID_INFO_CLASS;
  CallerBuffer information;
  CallerOut<ULONG> returnLength(a[4]);
  NTSTATUS status = information.Load(caller, a[2], ArgUlong(a[3]));
  if (NT_SUCCESS(status)) status = returnLength.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  ULONG written = 0;
  status = NtQueryInformationThread(ArgHandle(a[0]), ThreadBasicInformation, information.Get(), ArgUlong(a[3]),
                                    &written);
  if (!NT_SUCCESS(status)) return status;
  if (returnLength.Get() != nullptr) *returnLength.Get() = written;
  if (!NT_SUCCESS(information.StoreBack(caller, written))) return STATUS_ACCESS_VIOLATION;
  return StoreBackOnSuccess(caller, status, returnLength);
}

}  // namespace

void AddSynchronizationSyscalls(SyscallTable& table) {
  table.Add(Number::NtCreateEvent, CreateEventForCaller);
  table.Add(Number::NtOpenEvent, OpenEventForCaller);
  table.Add(Number::NtSetEvent, SetEventForCaller);
  table.Add(Number::NtResetEvent, ResetEventForCaller);
  table.Add(Number::NtWaitForSingleObject, WaitForSingleObjectForCaller);
  table.Add(Number::NtWaitForMultipleObjects, WaitForMultipleObjectsForCaller);
  table.Add(Number::NtCreateMutant, CreateMutantForCaller);
  table.Add(Number::NtOpenMutant, OpenMutantForCaller);
  table.Add(Number::NtReleaseMutant, ReleaseMutantForCaller);
  table.Add(Number::NtCreateSemaphore, CreateSemaphoreForCaller);
  table.Add(Number::NtOpenSemaphore, OpenSemaphoreForCaller);
  table.Add(Number::NtReleaseSemaphore, ReleaseSemaphoreForCaller);
  table.Add(Number::NtQueryInformationThread, QueryInformationThreadForCaller);
}

}  // namespace platform::kernel
