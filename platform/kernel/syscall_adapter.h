// The kernel side of the system calls that arrive from program processes. An adapter takes the
// caller's argument values (its pointers pointing into the program: caller_memory.h), copies in
// what the call reads, runs the kernel's own system call on those copies for the calling
// process (whose handle table the calling thread uses meanwhile: user_process_control.h), and
// copies back what the call wrote.
//
// Each family of calls fills its entries of the table; a number without an adapter fails with
// STATUS_NOT_IMPLEMENTED.
#pragma once

#include <array>
#include <cstdint>

#include "caller_memory.h"
#include "syscall_wire.h"

namespace platform::kernel {

using SyscallArguments = std::array<uint64_t, syscall_wire::kMaxArguments>;
using SyscallAdapter = NTSTATUS (*)(const CallerMemory& caller, const SyscallArguments& args);

class SyscallTable {
 public:
  void Add(syscall_wire::Number number, SyscallAdapter adapter) { adapters_[static_cast<size_t>(number)] = adapter; }
  SyscallAdapter Find(syscall_wire::Number number) const {
    auto index = static_cast<size_t>(number);
    return index < adapters_.size() ? adapters_[index] : nullptr;
  }

 private:
  std::array<SyscallAdapter, static_cast<size_t>(syscall_wire::Number::Count)> adapters_{};
};

// The families, each in its own file.
void AddFileSyscalls(SyscallTable& table);
void AddSynchronizationSyscalls(SyscallTable& table);
void AddRegistrySyscalls(SyscallTable& table);
void AddPlugPlaySyscalls(SyscallTable& table);
void AddProcessSyscalls(SyscallTable& table);
void AddPowerSyscalls(SyscallTable& table);
void AddTokenSyscalls(SyscallTable& table);
void AddSectionSyscalls(SyscallTable& table);

// Beside its status, the call being served may hand its caller a value (the reply's value) and
// one descriptor of the kernel process: a duplicate goes with a successful reply into the
// program (the kernel keeps its own). STATUS_INSUFFICIENT_RESOURCES when it cannot be duplicated.
void GiveCallerValue(uint64_t value);
NTSTATUS GiveCallerDescriptor(int descriptor);
// What the call just run on this thread gave, taken (the next call starts with none): the server
// sends it with the reply and closes the descriptor (owned by the taker; -1 when none).
struct CallerExtras {
  uint64_t value = 0;
  int descriptor = -1;
};
CallerExtras TakeCallerExtras();

// The argument as a handle, a 32-bit value, a signed 32-bit value, a BOOLEAN (its low byte, all
// a caller's register is sure to carry).
inline HANDLE ArgHandle(uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)); }
inline ULONG ArgUlong(uint64_t value) { return static_cast<ULONG>(value); }
inline LONG ArgLong(uint64_t value) { return static_cast<LONG>(static_cast<ULONG>(value)); }
inline BOOLEAN ArgBoolean(uint64_t value) { return static_cast<BOOLEAN>(value & 0xFF); }

// The calls that open or create an object for the caller take its handle's place (args[0]), the
// access (args[1]) and the attributes (args[2]) first: those come in, `call(handle, access,
// attributes)` runs on the copies, and the handle goes back when the call gave one.
template <typename Call>
NTSTATUS OpenObjectForCaller(const CallerMemory& caller, const SyscallArguments& args, Call call) {
  CallerObjectAttributes attributes;
  CallerHandleOut handle(args[0]);
  NTSTATUS status = attributes.Load(caller, args[2]);
  if (NT_SUCCESS(status)) status = handle.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  return handle.Deliver(caller, call(handle.Get(), static_cast<ACCESS_MASK>(args[1]), attributes.Get()));
}

// The event-queue calls (Plug and Play, power): a queue's number goes to args[0]; a queue the
// caller cannot be told of is closed again.
template <typename Create, typename Close>
NTSTATUS CreateQueueForCaller(const CallerMemory& caller, const SyscallArguments& a, Create create, Close close) {
  CallerOut<ULONG> queue(a[0]);
  NTSTATUS status = queue.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  status = create(queue.Get());
  if (!NT_SUCCESS(status)) return status;
  status = StoreBackOnSuccess(caller, status, queue);
  if (!NT_SUCCESS(status)) close(queue.Value());
  return status;
}

// Takes an event of queue args[0] (time-out args[1]) into args[2]: only when it can be handed over.
template <typename Event, typename Take>
NTSTATUS TakeEventForCaller(const CallerMemory& caller, const SyscallArguments& a, Take take) {
  CallerIn<LARGE_INTEGER> timeout;
  CallerOut<Event> event(a[2]);
  NTSTATUS status = timeout.Load(caller, a[1]);
  if (NT_SUCCESS(status)) status = event.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  return StoreBackOnSuccess(caller, take(ArgUlong(a[0]), timeout.Get(), event.Get()), event);
}

}  // namespace platform::kernel
