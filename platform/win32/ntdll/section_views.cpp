// The views of sections in a program process. The kernel checks a view and hands over the
// section's memory file with its reply; the view is mapped here, shared, so that every process's
// view of the section is the same memory. The program keeps each view's address, size and the
// number the kernel knows it by; the kernel holds the section for the view until it is unmapped
// or the program ends.
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "../../kernel/process_syscalls.h"
#include "../../kernel/section_syscalls.h"
#include "syscall_client.h"

namespace {

using platform::syscall_wire::Number;
using platform::syscall_wire::Request;

struct ProgramView {
  SIZE_T size;
  uint64_t key;  // the kernel's number of the view
};

struct ProgramViews {
  std::mutex lock;
  std::map<uintptr_t, ProgramView> byAddress;
};

ProgramViews& Views() {
  static ProgramViews* views = new ProgramViews();
  return *views;
}

NTSTATUS ForgetKernelView(uint64_t key) {
  Request request{};
  request.number = Number::NtUnmapViewOfSection;
  request.args[0] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(NtCurrentProcess()));
  request.args[1] = key;
  return platform::ntdll::Exchange(request).status;
}

uint64_t PointerWord(const void* pointer) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)); }

}  // namespace

extern "C" {

NTSTATUS NTAPI NtMapViewOfSection(HANDLE SectionHandle, HANDLE ProcessHandle, PVOID* BaseAddress, ULONG_PTR ZeroBits,
                                  SIZE_T CommitSize, PLARGE_INTEGER SectionOffset, PSIZE_T ViewSize,
                                  SECTION_INHERIT InheritDisposition, ULONG AllocationType, ULONG Win32Protect) {
  if (ProcessHandle != NtCurrentProcess() || BaseAddress == nullptr || *BaseAddress != nullptr ||
      ViewSize == nullptr)
    return STATUS_INVALID_PARAMETER;
  const LONGLONG offset = SectionOffset == nullptr ? 0 : SectionOffset->QuadPart;
  Request request{};
  request.number = Number::NtMapViewOfSection;
  uint64_t words[] = {PointerWord(SectionHandle), PointerWord(ProcessHandle), PointerWord(BaseAddress),
                      ZeroBits, CommitSize, PointerWord(SectionOffset), PointerWord(ViewSize),
                      static_cast<uint64_t>(InheritDisposition), AllocationType, Win32Protect};
  static_assert(sizeof words / sizeof words[0] == 10);
  for (size_t i = 0; i < 10; ++i) request.args[i] = words[i];
  int descriptor = -1;
  platform::syscall_wire::Reply reply = platform::ntdll::Exchange(request, &descriptor);
  if (!NT_SUCCESS(reply.status)) {
    if (descriptor >= 0) close(descriptor);
    return reply.status;
  }
  if (descriptor < 0) {
    ForgetKernelView(reply.value);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  const int protection = Win32Protect == PAGE_READWRITE ? PROT_READ | PROT_WRITE : PROT_READ;
  void* view = mmap(nullptr, *ViewSize, protection, MAP_SHARED, descriptor, static_cast<off_t>(offset));
  close(descriptor);  // the mapping keeps the memory
  if (view == MAP_FAILED) {
    ForgetKernelView(reply.value);
    return STATUS_NO_MEMORY;
  }
  {
    ProgramViews& views = Views();
    std::lock_guard<std::mutex> guard(views.lock);
    views.byAddress[reinterpret_cast<uintptr_t>(view)] = ProgramView{*ViewSize, reply.value};
  }
  *BaseAddress = view;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtUnmapViewOfSection(HANDLE ProcessHandle, PVOID BaseAddress) {
  if (ProcessHandle != NtCurrentProcess()) return STATUS_INVALID_PARAMETER;
  ProgramView view{};
  {
    ProgramViews& views = Views();
    std::lock_guard<std::mutex> guard(views.lock);
    auto it = views.byAddress.find(reinterpret_cast<uintptr_t>(BaseAddress));
    if (it == views.byAddress.end()) return STATUS_NOT_MAPPED_VIEW;
    view = it->second;
    views.byAddress.erase(it);
  }
  munmap(BaseAddress, view.size);
  return ForgetKernelView(view.key);
}

}  // extern "C"
