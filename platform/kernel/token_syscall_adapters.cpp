// The token system calls of program processes.
#include "syscall_adapter.h"
#include "syscall.h"
#include "token_syscalls.h"

namespace platform::kernel {
namespace {

// A call that gives the caller a handle of a token through its pointer at `address`.
template <typename Call>
NTSTATUS DeliverTokenHandle(const CallerMemory& caller, uint64_t address, Call call) {
  CallerHandleOut handle(address);
  NTSTATUS status = handle.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  return handle.Deliver(caller, call(handle.Get()));
}

NTSTATUS OpenProcessTokenForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return DeliverTokenHandle(caller, a[2],
                            [&](PHANDLE token) { return NtOpenProcessToken(ArgHandle(a[0]), ArgUlong(a[1]), token); });
}

// The records with a SID behind them point at it: in the caller's buffer, not in the kernel's copy.
void PointSidIntoCallersBuffer(TOKEN_INFORMATION_CLASS infoClass, CallerBuffer& information) {
  if (infoClass != TokenUser && infoClass != TokenIntegrityLevel) return;
  auto* record = static_cast<PSID_AND_ATTRIBUTES>(information.Get());
  auto offset = static_cast<uint64_t>(static_cast<char*>(record->Sid) - static_cast<char*>(information.Get()));
  record->Sid = reinterpret_cast<PSID>(static_cast<uintptr_t>(information.CallerAddress() + offset));
}

NTSTATUS QueryInformationTokenForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerBuffer information;
  ULONG length = ArgUlong(a[3]);
  if (length > 4096) length = 4096;  // every class is a few bytes; the rest is never written
  NTSTATUS status = information.Load(caller, a[2], length);
  if (!NT_SUCCESS(status)) return status;
  auto infoClass = static_cast<TOKEN_INFORMATION_CLASS>(ArgUlong(a[1]));
  ULONG needed = 0;
  status = NtQueryInformationToken(ArgHandle(a[0]), infoClass, information.Get(), length, &needed);
  if (NT_SUCCESS(status)) {
    PointSidIntoCallersBuffer(infoClass, information);
    NTSTATUS stored = information.StoreBack(caller, needed);
    if (!NT_SUCCESS(stored)) return stored;
  }
  // The length needed goes back with a buffer too small as well: that is how callers size theirs.
  bool tellLength = NT_SUCCESS(status) || status == STATUS_BUFFER_TOO_SMALL;
  if (tellLength && a[4] != 0 && !caller.WriteValue(a[4], needed)) return STATUS_ACCESS_VIOLATION;
  return status;
}

NTSTATUS DuplicateTokenForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerObjectAttributes attributes;
  NTSTATUS status = attributes.Load(caller, a[2]);
  if (!NT_SUCCESS(status)) return status;
  return DeliverTokenHandle(caller, a[5], [&](PHANDLE token) {
    return NtDuplicateToken(ArgHandle(a[0]), ArgUlong(a[1]), attributes.Get(), ArgBoolean(a[3]),
                            static_cast<TOKEN_TYPE>(ArgUlong(a[4])), token);
  });
}

NTSTATUS OpenSessionUserTokenForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return DeliverTokenHandle(caller, a[1], [&](PHANDLE token) { return NtOpenSessionUserToken(ArgUlong(a[0]), token); });
}

NTSTATUS OpenSystemTokenForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return DeliverTokenHandle(caller, a[0], [](PHANDLE token) { return NtOpenSystemToken(token); });
}

}  // namespace

void AddTokenSyscalls(SyscallTable& table) {
  using syscall_wire::Number;
  table.Add(Number::NtOpenProcessToken, OpenProcessTokenForCaller);
  table.Add(Number::NtQueryInformationToken, QueryInformationTokenForCaller);
  table.Add(Number::NtDuplicateToken, DuplicateTokenForCaller);
  table.Add(Number::NtOpenSessionUserToken, OpenSessionUserTokenForCaller);
  table.Add(Number::NtOpenSystemToken, OpenSystemTokenForCaller);
}

}  // namespace platform::kernel
