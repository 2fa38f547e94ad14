// The adapters of the Plug and Play system calls (pnp_syscalls.h), for a caller in a program
// process. Its names come in as NUL-terminated strings, read no further than the longest name the
// call takes.
#include "pnp_syscalls.h"
#include "syscall_adapter.h"

namespace platform::kernel {
namespace {

using Number = syscall_wire::Number;

constexpr size_t kDeviceIdLimit = PNP_MAX_DEVICE_ID_LENGTH + 1;
constexpr size_t kInterfaceNameLimit = PNP_MAX_INTERFACE_NAME_LENGTH + 1;

// A call that fills a caller's list or name (the buffer at `bufferAddress` of `bufferLength`
// WCHARs) and reports its length at `requiredAddress`, also when the buffer is too small.
template <typename Call>
NTSTATUS FillTextForCaller(const CallerMemory& caller, uint64_t bufferAddress, ULONG bufferLength,
                           uint64_t requiredAddress, Call call) {
  CallerBuffer buffer;
  CallerOut<ULONG> required(requiredAddress);
  NTSTATUS status = buffer.Load(caller, bufferAddress, size_t{bufferLength} * sizeof(WCHAR));
  if (NT_SUCCESS(status)) status = required.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  status = call(static_cast<WCHAR*>(buffer.Get()), required.Get());
  if (status == STATUS_BUFFER_TOO_SMALL) return NT_SUCCESS(required.StoreBack(caller)) ? status : STATUS_ACCESS_VIOLATION;
  if (!NT_SUCCESS(status)) return status;
  if (!NT_SUCCESS(buffer.StoreBack(caller, size_t{*required.Get()} * sizeof(WCHAR)))) return STATUS_ACCESS_VIOLATION;
  return StoreBackOnSuccess(caller, status, required);
}

NTSTATUS GetDeviceInterfaceListForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<GUID> interfaceClass;
  CallerText device;
  NTSTATUS status = interfaceClass.Load(caller, a[0]);
  if (NT_SUCCESS(status)) status = device.Load(caller, a[1], kDeviceIdLimit);
  if (!NT_SUCCESS(status)) return status;
  return FillTextForCaller(caller, a[3], ArgUlong(a[4]), a[5], [&](WCHAR* buffer, PULONG required) {
    return NtGetDeviceInterfaceList(interfaceClass.Get(), device.Get(), ArgUlong(a[2]), buffer, ArgUlong(a[4]), required);
  });
}

NTSTATUS QueryDeviceInterfaceForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerText name;
  CallerOut<PNP_INTERFACE_INFORMATION> information(a[1]);
  NTSTATUS status = name.Load(caller, a[0], kInterfaceNameLimit);
  if (!NT_SUCCESS(status)) return status;
  return StoreBackOnSuccess(caller, NtQueryDeviceInterface(name.Get(), information.Get()), information);
}

NTSTATUS GetDeviceInstanceListForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return FillTextForCaller(caller, a[0], ArgUlong(a[1]), a[2], [&](WCHAR* buffer, PULONG required) {
    return NtGetDeviceInstanceList(buffer, ArgUlong(a[1]), required);
  });
}

NTSTATUS GetParentDeviceInstanceForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerText device;
  NTSTATUS status = device.Load(caller, a[0], kDeviceIdLimit);
  if (!NT_SUCCESS(status)) return status;
  return FillTextForCaller(caller, a[1], ArgUlong(a[2]), a[3], [&](WCHAR* buffer, PULONG required) {
    return NtGetParentDeviceInstance(device.Get(), buffer, ArgUlong(a[2]), required);
  });
}

NTSTATUS SetDeviceInstanceStateForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerText device;
  NTSTATUS status = device.Load(caller, a[0], kDeviceIdLimit);
  if (!NT_SUCCESS(status)) return status;
  return NtSetDeviceInstanceState(device.Get(), ArgUlong(a[1]));
}

NTSTATUS CreateEventQueueForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return CreateQueueForCaller(caller, a, NtCreatePlugPlayEventQueue, NtClosePlugPlayEventQueue);
}

NTSTATUS CloseEventQueueForCaller(const CallerMemory&, const SyscallArguments& a) {
  return NtClosePlugPlayEventQueue(ArgUlong(a[0]));
}

// The filter calls: the filter's number goes to args[2]; a filter the caller cannot be told of is
// removed again.
template <typename Call>
NTSTATUS AddFilterForCaller(const CallerMemory& caller, const SyscallArguments& a, Call call) {
  CallerOut<ULONG> filter(a[2]);
  NTSTATUS status = filter.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  status = call(filter.Get());
  if (!NT_SUCCESS(status)) return status;
  status = StoreBackOnSuccess(caller, status, filter);
  if (!NT_SUCCESS(status)) NtRemovePlugPlayFilter(ArgUlong(a[0]), *filter.Get());
  return status;
}

NTSTATUS AddInterfaceFilterForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<GUID> interfaceClass;
  NTSTATUS status = interfaceClass.Load(caller, a[1]);
  if (!NT_SUCCESS(status)) return status;
  return AddFilterForCaller(caller, a, [&](PULONG filter) {
    return NtAddPlugPlayInterfaceFilter(ArgUlong(a[0]), interfaceClass.Get(), filter);
  });
}

NTSTATUS AddHandleFilterForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return AddFilterForCaller(caller, a, [&](PULONG filter) {
    return NtAddPlugPlayHandleFilter(ArgUlong(a[0]), ArgHandle(a[1]), filter);
  });
}

NTSTATUS RemoveFilterForCaller(const CallerMemory&, const SyscallArguments& a) {
  return NtRemovePlugPlayFilter(ArgUlong(a[0]), ArgUlong(a[1]));
}

NTSTATUS GetEventForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return TakeEventForCaller<PNP_USER_EVENT>(caller, a, NtGetPlugPlayEvent);
}

NTSTATUS AnswerEventForCaller(const CallerMemory&, const SyscallArguments& a) {
  return NtAnswerPlugPlayEvent(ArgUlong(a[0]), ArgUlong(a[1]), ArgBoolean(a[2]));
}

}  // namespace

void AddPlugPlaySyscalls(SyscallTable& table) {
  table.Add(Number::NtGetDeviceInterfaceList, GetDeviceInterfaceListForCaller);
  table.Add(Number::NtQueryDeviceInterface, QueryDeviceInterfaceForCaller);
  table.Add(Number::NtGetDeviceInstanceList, GetDeviceInstanceListForCaller);
  table.Add(Number::NtGetParentDeviceInstance, GetParentDeviceInstanceForCaller);
  table.Add(Number::NtSetDeviceInstanceState, SetDeviceInstanceStateForCaller);
  table.Add(Number::NtCreatePlugPlayEventQueue, CreateEventQueueForCaller);
  table.Add(Number::NtClosePlugPlayEventQueue, CloseEventQueueForCaller);
  table.Add(Number::NtAddPlugPlayInterfaceFilter, AddInterfaceFilterForCaller);
  table.Add(Number::NtAddPlugPlayHandleFilter, AddHandleFilterForCaller);
  table.Add(Number::NtRemovePlugPlayFilter, RemoveFilterForCaller);
  table.Add(Number::NtGetPlugPlayEvent, GetEventForCaller);
  table.Add(Number::NtAnswerPlugPlayEvent, AnswerEventForCaller);
}

}  // namespace platform::kernel
