// The service control manager's system calls as they arrive from a program process: what each
// reads is copied in from the program, the call runs on the copies for the program's thread, and
// what it wrote goes back. The family joins the kernel's table when this library loads, before any
// program starts, and so does the manager's work at the end of a process.
#include "../../base/winerror.h"
#include "../../kernel/syscall_adapter.h"
#include "../../kernel/syscall_server.h"
#include "../../kernel/user_process_control.h"
#include "service_calls.h"
#include "service_database.h"
#include "service_processes.h"

namespace platform::win32::services {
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

constexpr size_t kTextLimit = 32768;

SC_HANDLE ArgScHandle(uint64_t value) { return reinterpret_cast<SC_HANDLE>(ArgHandle(value)); }

// Stores `outs` back after a call that returned a Win32 error: they go back whatever it says.
template <typename... Outs>
NTSTATUS Deliver(const CallerMemory& caller, NTSTATUS result, const Outs&... outs) {
  bool stored = (NT_SUCCESS(outs.StoreBack(caller)) && ...);
  return stored ? result : STATUS_ACCESS_VIOLATION;
}

NTSTATUS LoadTexts(const CallerMemory& caller, const SyscallArguments& a, std::initializer_list<int> which,
                   CallerText* texts) {
  int i = 0;
  for (int index : which) {
    NTSTATUS status = texts[i++].Load(caller, a[index], kTextLimit);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

NTSTATUS OpenManager(const CallerMemory& caller, const SyscallArguments& a) {
  CallerText texts[2];
  CallerOut<SC_HANDLE> handle(a[3]);
  NTSTATUS status = LoadTexts(caller, a, {0, 1}, texts);
  if (NT_SUCCESS(status)) status = handle.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  return Deliver(caller, NtScOpenManager(texts[0].Get(), texts[1].Get(), ArgUlong(a[2]), handle.Get()), handle);
}

NTSTATUS CreateService(const CallerMemory& caller, const SyscallArguments& a) {
  CallerText texts[4];  // name, display name, binary path, start name
  CallerOut<SC_HANDLE> handle(a[9]);
  NTSTATUS status = LoadTexts(caller, a, {1, 2, 7, 8}, texts);
  if (NT_SUCCESS(status)) status = handle.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  return Deliver(caller,
                 NtScCreateService(ArgScHandle(a[0]), texts[0].Get(), texts[1].Get(), ArgUlong(a[3]), ArgUlong(a[4]),
                                   ArgUlong(a[5]), ArgUlong(a[6]), texts[2].Get(), texts[3].Get(), handle.Get()),
                 handle);
}

NTSTATUS OpenService(const CallerMemory& caller, const SyscallArguments& a) {
  CallerText name;
  CallerOut<SC_HANDLE> handle(a[3]);
  NTSTATUS status = name.Load(caller, a[1], kTextLimit);
  if (NT_SUCCESS(status)) status = handle.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  return Deliver(caller, NtScOpenService(ArgScHandle(a[0]), name.Get(), ArgUlong(a[2]), handle.Get()), handle);
}

NTSTATUS CloseHandle(const CallerMemory&, const SyscallArguments& a) { return NtScCloseHandle(ArgScHandle(a[0])); }

// The argument pointers, then each text.
NTSTATUS StartService(const CallerMemory& caller, const SyscallArguments& a) {
  const DWORD count = ArgUlong(a[1]);
  if (count > SC_MAX_ARGUMENTS) return static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER);
  std::vector<uint64_t> pointers(count);
  if (count != 0 && (a[2] == 0 || !caller.Read(a[2], pointers.data(), count * sizeof(uint64_t))))
    return a[2] == 0 ? static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER) : STATUS_ACCESS_VIOLATION;
  std::vector<CallerText> texts(count);
  std::vector<LPCWSTR> arguments(count);
  for (DWORD i = 0; i < count; ++i) {
    NTSTATUS status = texts[i].Load(caller, pointers[i], kTextLimit);
    if (!NT_SUCCESS(status)) return status;
    if (texts[i].Get() == nullptr) return static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER);
    arguments[i] = texts[i].Get();
  }
  return NtScStartService(ArgScHandle(a[0]), count, arguments.data());
}

NTSTATUS ControlService(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<SERVICE_STATUS> status(a[2]);
  NTSTATUS probed = status.Probe(caller);
  if (!NT_SUCCESS(probed)) return probed;
  return Deliver(caller, NtScControlService(ArgScHandle(a[0]), ArgUlong(a[1]), status.Get()), status);
}

NTSTATUS QueryServiceStatus(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<SERVICE_STATUS_PROCESS> status(a[1]);
  return Deliver(caller, NtScQueryServiceStatus(ArgScHandle(a[0]), status.Get()), status);
}

NTSTATUS SetServiceDescription(const CallerMemory& caller, const SyscallArguments& a) {
  CallerText description;
  NTSTATUS status = description.Load(caller, a[1], kTextLimit);
  if (!NT_SUCCESS(status)) return status;
  return NtScSetServiceDescription(ArgScHandle(a[0]), description.Get());
}

NTSTATUS DeleteService(const CallerMemory&, const SyscallArguments& a) { return NtScDeleteService(ArgScHandle(a[0])); }

NTSTATUS ConnectDispatcher(const CallerMemory& caller, const SyscallArguments& a) {
  const ULONG capacity = ArgUlong(a[1]);
  if (capacity > SC_MAX_ARGUMENT_TEXT) return static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER);
  CallerBuffer text;
  CallerOut<ULONG> length(a[2]);
  NTSTATUS status = text.LoadForOutput(caller, a[0], capacity * sizeof(WCHAR));
  if (NT_SUCCESS(status)) status = length.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  NTSTATUS result = NtScConnectDispatcher(static_cast<LPWSTR>(text.Get()), capacity, length.Get());
  if (result == ERROR_SUCCESS) {
    NTSTATUS stored = text.StoreBack(caller, length.Value() * sizeof(WCHAR));
    if (!NT_SUCCESS(stored)) return stored;
  }
  return Deliver(caller, result, length);
}

NTSTATUS SetServiceStatus(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<SERVICE_STATUS> status;
  NTSTATUS loaded = status.Load(caller, a[0]);
  if (!NT_SUCCESS(loaded)) return loaded;
  return NtScSetServiceStatus(status.Get());
}

NTSTATUS NextControl(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<SC_CONTROL_RECORD> next(a[2]);
  NTSTATUS probed = next.Probe(caller);
  if (!NT_SUCCESS(probed)) return probed;
  return Deliver(caller, NtScNextControl(ArgUlong(a[0]), ArgUlong(a[1]), next.Get()), next);
}

NTSTATUS ControlOwnService(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<DWORD> answer(a[3]);
  NTSTATUS probed = answer.Probe(caller);
  if (!NT_SUCCESS(probed)) return probed;
  return Deliver(caller, NtScControlOwnService(ArgUlong(a[0]), ArgUlong(a[1]), a[2], answer.Get()), answer);
}

void AddServiceManagerSyscalls(kernel::SyscallTable& table) {
  table.Add(Number::NtScOpenManager, OpenManager);
  table.Add(Number::NtScCreateService, CreateService);
  table.Add(Number::NtScOpenService, OpenService);
  table.Add(Number::NtScCloseHandle, CloseHandle);
  table.Add(Number::NtScStartService, StartService);
  table.Add(Number::NtScControlService, ControlService);
  table.Add(Number::NtScQueryServiceStatus, QueryServiceStatus);
  table.Add(Number::NtScSetServiceDescription, SetServiceDescription);
  table.Add(Number::NtScDeleteService, DeleteService);
  table.Add(Number::NtScConnectDispatcher, ConnectDispatcher);
  table.Add(Number::NtScSetServiceStatus, SetServiceStatus);
  table.Add(Number::NtScNextControl, NextControl);
  table.Add(Number::NtScControlOwnService, ControlOwnService);
}

// A process's end: its handles go, and its service, if it runs one, stops.
void EndOfProcess(PEPROCESS process) {
  CloseHandlesOf(process);
  ServiceProcessEnded(process);
}

struct Registration {
  Registration() {
    kernel::AddSyscallFamily(AddServiceManagerSyscalls);
    kernel::AddProcessEndWork(EndOfProcess);
  }
} registration;

}  // namespace
}  // namespace platform::win32::services
