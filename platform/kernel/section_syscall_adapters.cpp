// The adapters of the section calls (section_syscalls.h) for a caller in a program process. The
// kernel cannot map memory into another process: a view's call checks and records the view and
// hands the program the section's memory file with the reply, which the program's ntdll maps
// itself. The reply's value is the number the kernel knows the view by, which the program gives
// back when it unmaps the view (NtUnmapViewOfSection's second argument on the wire).
#include "process_syscalls.h"
#include "section_syscalls.h"
#include "syscall_adapter.h"

namespace platform::kernel {
namespace {

using Number = syscall_wire::Number;

NTSTATUS CreateSectionForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<LARGE_INTEGER> size;
  NTSTATUS status = size.Load(caller, a[3]);
  if (!NT_SUCCESS(status)) return status;
  return OpenObjectForCaller(caller, a, [&](PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    return NtCreateSection(handle, access, attributes, size.Get(), ArgUlong(a[4]), ArgUlong(a[5]), ArgHandle(a[6]));
  });
}

NTSTATUS OpenSectionForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return OpenObjectForCaller(caller, a, NtOpenSection);
}

// args as NtMapViewOfSection's; *BaseAddress is the program's to fill in.
NTSTATUS MapViewOfSectionForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  if (ArgHandle(a[1]) != NtCurrentProcess()) return STATUS_INVALID_PARAMETER;
  CallerIn<LARGE_INTEGER> offset;
  CallerIn<SIZE_T> requested;
  NTSTATUS status = offset.Load(caller, a[5]);
  if (NT_SUCCESS(status)) status = requested.Load(caller, a[6]);
  if (!NT_SUCCESS(status)) return status;
  if (requested.Get() == nullptr) return STATUS_INVALID_PARAMETER;
  const LONGLONG start = offset.Get() == nullptr ? 0 : offset.Get()->QuadPart;
  if (start < 0) return STATUS_INVALID_VIEW_SIZE;
  SectionViewPlan plan;
  status = PlanSectionView(ArgHandle(a[0]), static_cast<ULONGLONG>(start), *requested.Get(), ArgUlong(a[9]), &plan);
  if (!NT_SUCCESS(status)) return status;
  CallerOut<SIZE_T> viewSize(a[6]);
  *viewSize.Get() = plan.Size();
  status = viewSize.StoreBack(caller);
  if (NT_SUCCESS(status)) status = GiveCallerDescriptor(plan.Descriptor());
  const uint64_t key = NewSectionViewKey();
  if (NT_SUCCESS(status)) status = plan.Record(key);
  if (NT_SUCCESS(status)) GiveCallerValue(key);
  return status;
}

// args: the process (NtCurrentProcess()) and the view's number (the reply's value of its map).
NTSTATUS UnmapViewOfSectionForCaller(const CallerMemory&, const SyscallArguments& a) {
  if (ArgHandle(a[0]) != NtCurrentProcess()) return STATUS_INVALID_PARAMETER;
  return ForgetSectionView(a[1], nullptr);
}

}  // namespace

void AddSectionSyscalls(SyscallTable& table) {
  table.Add(Number::NtCreateSection, CreateSectionForCaller);
  table.Add(Number::NtOpenSection, OpenSectionForCaller);
  table.Add(Number::NtMapViewOfSection, MapViewOfSectionForCaller);
  table.Add(Number::NtUnmapViewOfSection, UnmapViewOfSectionForCaller);
}

}  // namespace platform::kernel
