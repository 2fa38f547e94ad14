// The process system calls of program processes, and the thread calls that are not the program's
// own business: a program's threads run in its process, so creating and ending them is its client
// library's work, and only querying them reaches the kernel.
#include "process_syscalls.h"
#include "sync_syscalls.h"
#include "syscall.h"
#include "syscall_adapter.h"

namespace platform::kernel {
namespace {

NTSTATUS CreateUserProcessForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  PROCESS_START_PARAMETERS theirs{};
  if (a[2] == 0) return STATUS_INVALID_PARAMETER;
  if (!caller.ReadValue(a[2], &theirs)) return STATUS_ACCESS_VIOLATION;
  CallerUnicodeString image, commandLine, directory;
  auto addressOf = [&](const UNICODE_STRING& field) {
    return a[2] + static_cast<uint64_t>(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&theirs));
  };
  NTSTATUS status = image.Load(caller, addressOf(theirs.ImagePathName));
  if (NT_SUCCESS(status)) status = commandLine.Load(caller, addressOf(theirs.CommandLine));
  if (NT_SUCCESS(status)) status = directory.Load(caller, addressOf(theirs.CurrentDirectory));
  if (!NT_SUCCESS(status)) return status;
  PROCESS_START_PARAMETERS ours = theirs;
  ours.ImagePathName = *image.Get();
  ours.CommandLine = *commandLine.Get();
  ours.CurrentDirectory = *directory.Get();
  CallerOut<HANDLE> process(a[0]), thread(a[1]);
  status = NtCreateUserProcess(process.Get(), thread.Get(), &ours);
  if (!NT_SUCCESS(status)) return status;
  NTSTATUS stored = process.StoreBack(caller);
  if (NT_SUCCESS(stored)) stored = thread.StoreBack(caller);
  return NT_SUCCESS(stored) ? status : stored;
}

NTSTATUS OpenProcessForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<CLIENT_ID> client;
  NTSTATUS status = client.Load(caller, a[3]);
  if (!NT_SUCCESS(status)) return status;
  CallerOut<HANDLE> process(a[0]);
  status = NtOpenProcess(process.Get(), ArgUlong(a[1]), nullptr, client.Get());
  if (!NT_SUCCESS(status)) return status;
  NTSTATUS stored = process.StoreBack(caller);
  if (!NT_SUCCESS(stored)) NtClose(process.Value());
  return stored;
}

NTSTATUS TerminateProcessForCaller(const CallerMemory&, const SyscallArguments& a) {
  return NtTerminateProcess(ArgHandle(a[0]), static_cast<NTSTATUS>(a[1]));
}

NTSTATUS QueryInformationProcessForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerBuffer information;
  ULONG length = ArgUlong(a[3]);
  if (length > 4096) length = 4096;  // every class is a few bytes; the rest is never written
  NTSTATUS status = information.Load(caller, a[2], length);
  if (!NT_SUCCESS(status)) return status;
  ULONG written = 0;
  status = NtQueryInformationProcess(ArgHandle(a[0]), static_cast<PROCESSINFOCLASS>(ArgUlong(a[1])),
                                     information.Get(), ArgUlong(a[3]), &written);
  if (!NT_SUCCESS(status)) return status;
  status = information.StoreBack(caller, written);
  if (NT_SUCCESS(status) && a[4] != 0 && !caller.WriteValue(a[4], written)) status = STATUS_ACCESS_VIOLATION;
  return status;
}

// The set-information calls take a few bytes in (a class, a priority).
template <typename Call>
NTSTATUS SetInformationForCaller(const CallerMemory& caller, const SyscallArguments& a, Call call) {
  CallerBuffer information;
  ULONG length = ArgUlong(a[3]);
  if (length > 64) return STATUS_INFO_LENGTH_MISMATCH;  // every class is a few bytes
  NTSTATUS status = information.Load(caller, a[2], length);
  if (!NT_SUCCESS(status)) return status;
  return call(ArgHandle(a[0]), ArgUlong(a[1]), information.Get(), length);
}

NTSTATUS SetInformationProcessForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return SetInformationForCaller(caller, a, [](HANDLE handle, ULONG infoClass, PVOID info, ULONG length) {
    return NtSetInformationProcess(handle, static_cast<PROCESSINFOCLASS>(infoClass), info, length);
  });
}

NTSTATUS SetInformationThreadForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return SetInformationForCaller(caller, a, [](HANDLE handle, ULONG infoClass, PVOID info, ULONG length) {
    return NtSetInformationThread(handle, static_cast<THREADINFOCLASS>(infoClass), info, length);
  });
}

NTSTATUS WriteDebugOutputForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerBuffer text;
  ULONG length = ArgUlong(a[1]);
  if (length > 64 * 1024) length = 64 * 1024;  // one record; a longer one is cut
  NTSTATUS status = text.Load(caller, a[0], length);
  if (!NT_SUCCESS(status)) return status;
  return NtWriteDebugOutput(static_cast<const char*>(text.Get()), length);
}

}  // namespace

void AddProcessSyscalls(SyscallTable& table) {
  using syscall_wire::Number;
  table.Add(Number::NtCreateUserProcess, CreateUserProcessForCaller);
  table.Add(Number::NtOpenProcess, OpenProcessForCaller);
  table.Add(Number::NtTerminateProcess, TerminateProcessForCaller);
  table.Add(Number::NtQueryInformationProcess, QueryInformationProcessForCaller);
  table.Add(Number::NtSetInformationProcess, SetInformationProcessForCaller);
  table.Add(Number::NtSetInformationThread, SetInformationThreadForCaller);
  table.Add(Number::NtWriteDebugOutput, WriteDebugOutputForCaller);
}

}  // namespace platform::kernel
