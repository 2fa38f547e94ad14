// Callers for the system-call adapters' tests: this process itself (process_vm_readv works on
// oneself) or a forked copy of it that stays alive while the test runs, whose memory is its own
// from the fork on; pages that are not mapped or not writable; and the call itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>
#include <string>

#include "platform/kernel/caller_memory.h"
#include "platform/kernel/sync_syscalls.h"
#include "platform/kernel/syscall_wire.h"

namespace adapter_test {

uint64_t Address(const void* pointer);

// Runs the adapter of `number` (the synchronisation, registry, Plug and Play, process, token and
// section families) for `caller` with `args`.
NTSTATUS Call(const platform::kernel::CallerMemory& caller, platform::syscall_wire::Number number,
              const std::vector<uint64_t>& args);

// This process as the caller.
platform::kernel::CallerMemory Self();

// A memory file of `length` bytes as a program hands one to the kernel, sealed against shrinking
// when `sealed`; -1 when it cannot be made.
int MemoryFile(uint64_t length, bool sealed);

// Two pages: the first mapped read-write, the second with `protection` (PROT_NONE, PROT_READ).
// Start() is the first byte of the second page.
class PageEdge {
 public:
  explicit PageEdge(int protection);
  ~PageEdge();
  PageEdge(const PageEdge&) = delete;
  PageEdge& operator=(const PageEdge&) = delete;
  uint64_t Start() const;
  // Copies `text` (and its NUL when `terminated`) to end just before the second page.
  uint64_t TextEndingAtEdge(const std::u16string& text, bool terminated);

 private:
  unsigned char* base_;
  size_t page_;
};

// A copy of this process, forked at construction, that waits doing nothing until destroyed.
class ForkedCaller {
 public:
  ForkedCaller();
  ~ForkedCaller();
  ForkedCaller(const ForkedCaller&) = delete;
  ForkedCaller& operator=(const ForkedCaller&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // closing it lets the child end
};

// An object name as a caller lays it out: the text, its UNICODE_STRING and OBJECT_ATTRIBUTES.
class CallerName {
 public:
  explicit CallerName(std::u16string text, ULONG attributes = OBJ_CASE_INSENSITIVE);
  CallerName(const CallerName&) = delete;
  CallerName& operator=(const CallerName&) = delete;
  uint64_t Attributes() const { return Address(&attributes_); }
  uint64_t String() const { return Address(&string_); }
  // The local attributes, for calling the kernel directly.
  POBJECT_ATTRIBUTES Local() { return &attributes_; }
  void PointTextAt(uint64_t address) { string_.Buffer = reinterpret_cast<PWSTR>(static_cast<uintptr_t>(address)); }

 private:
  std::u16string text_;
  UNICODE_STRING string_{};
  OBJECT_ATTRIBUTES attributes_{};
};

// Whether `handle` is signalled now: the wait status of a wait that does not block.
inline NTSTATUS Poll(HANDLE handle) {
  LARGE_INTEGER zero{};
  return NtWaitForMultipleObjects(1, &handle, WaitAny, FALSE, &zero);
}

// A handle as the 64-bit argument a system call takes.
inline uint64_t Handle(HANDLE handle) { return Address(handle); }

}  // namespace adapter_test
