#include "section_syscalls.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "object_manager_control.h"
#include "process_syscalls.h"
#include "sync_syscalls.h"
#include "user_process_control.h"

using namespace platform::kernel;

namespace {

struct SectionBody {
  int descriptor;  // the memory file; closed when the section goes
  ULONGLONG size;
  ULONG protection;  // PAGE_READWRITE or PAGE_READONLY
};

void DeleteSection(PVOID body) {
  int descriptor = static_cast<SectionBody*>(body)->descriptor;
  if (descriptor >= 0) close(descriptor);
}

POBJECT_TYPE SectionType() {
  static POBJECT_TYPE type = [] {
    SetObjectTypeProcedures(SectionObjectType(), DeleteSection, nullptr);
    return SectionObjectType();
  }();
  return type;
}

// One view of a process: the section it holds (referenced) and its size.
struct View {
  PVOID section;
  SIZE_T size;
};

struct ViewRecords {
  std::mutex lock;
  std::map<PEPROCESS, std::map<uint64_t, View>> byProcess;
};

ViewRecords& Records() {
  static ViewRecords* records = new ViewRecords();
  return *records;
}

// A program's views went with its address space: the sections they held are let go.
void DropViewsOf(PEPROCESS process) {
  std::map<uint64_t, View> views;
  {
    ViewRecords& r = Records();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byProcess.find(process);
    if (it == r.byProcess.end()) return;
    views.swap(it->second);
    r.byProcess.erase(it);
  }
  for (auto& [key, view] : views) ObfDereferenceObject(view.section);
}

void DropViewsAtProcessEnd() {
  static std::once_flag registered;
  std::call_once(registered, [] { AddProcessEndWork(DropViewsOf); });
}

bool IsSupportedProtection(ULONG protection) { return protection == PAGE_READONLY || protection == PAGE_READWRITE; }

// A zeroed memory file of `size` bytes, or -1 (errno set).
int NewMemoryFile(ULONGLONG size) {
  int descriptor = memfd_create("td-section", MFD_CLOEXEC);
  if (descriptor < 0) return -1;
  if (ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
    int error = errno;
    close(descriptor);
    errno = error;
    return -1;
  }
  return descriptor;
}

NTSTATUS CheckViewRange(const SectionBody& section, ULONGLONG offset, SIZE_T* size) {
  if (offset % kSectionOffsetGranularity != 0) return STATUS_MAPPED_ALIGNMENT;
  if (offset >= section.size) return STATUS_INVALID_VIEW_SIZE;
  ULONGLONG rest = section.size - offset;
  if (*size == 0) *size = static_cast<SIZE_T>(rest);
  return *size > rest ? STATUS_INVALID_VIEW_SIZE : STATUS_SUCCESS;
}

}  // namespace

namespace platform::kernel {

SectionViewPlan::~SectionViewPlan() {
  if (section_ != nullptr) ObfDereferenceObject(section_);
}

NTSTATUS SectionViewPlan::Record(uint64_t key) {
  if (section_ == nullptr) return STATUS_INVALID_PARAMETER;
  DropViewsAtProcessEnd();
  ViewRecords& r = Records();
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.byProcess[CurrentUserProcess()].emplace(key, View{section_, size_}).second) return STATUS_INVALID_PARAMETER;
  section_ = nullptr;  // the record holds it now
  return STATUS_SUCCESS;
}

NTSTATUS PlanSectionView(HANDLE sectionHandle, ULONGLONG offset, SIZE_T size, ULONG protect, SectionViewPlan* plan) {
  if (!IsSupportedProtection(protect)) return STATUS_INVALID_PAGE_PROTECTION;
  const bool writable = protect == PAGE_READWRITE;
  PVOID object = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(sectionHandle, writable ? SECTION_MAP_WRITE : SECTION_MAP_READ,
                                              SectionType(), UserMode, &object, nullptr);
  if (!NT_SUCCESS(status)) return status;
  const auto* section = static_cast<SectionBody*>(object);
  status = writable && section->protection != PAGE_READWRITE ? STATUS_SECTION_PROTECTION
                                                             : CheckViewRange(*section, offset, &size);
  if (!NT_SUCCESS(status)) {
    ObfDereferenceObject(object);
    return status;
  }
  if (plan->section_ != nullptr) ObfDereferenceObject(plan->section_);
  plan->section_ = object;
  plan->descriptor_ = section->descriptor;
  plan->offset_ = offset;
  plan->size_ = size;
  plan->writable_ = writable;
  return STATUS_SUCCESS;
}

NTSTATUS ForgetSectionView(uint64_t key, SIZE_T* size) {
  PVOID section = nullptr;
  {
    ViewRecords& r = Records();
    std::lock_guard<std::mutex> guard(r.lock);
    auto process = r.byProcess.find(CurrentUserProcess());
    if (process == r.byProcess.end()) return STATUS_NOT_MAPPED_VIEW;
    auto view = process->second.find(key);
    if (view == process->second.end()) return STATUS_NOT_MAPPED_VIEW;
    section = view->second.section;
    if (size != nullptr) *size = view->second.size;
    process->second.erase(view);
    if (process->second.empty()) r.byProcess.erase(process);
  }
  ObfDereferenceObject(section);
  return STATUS_SUCCESS;
}

uint64_t NewSectionViewKey() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

}  // namespace platform::kernel

extern "C" {

NTSTATUS NTAPI NtCreateSection(PHANDLE SectionHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                               PLARGE_INTEGER MaximumSize, ULONG SectionPageProtection, ULONG AllocationAttributes,
                               HANDLE FileHandle) {
  if (FileHandle != nullptr || (AllocationAttributes & ~SEC_COMMIT) != 0) return STATUS_INVALID_PARAMETER;
  if (!IsSupportedProtection(SectionPageProtection)) return STATUS_INVALID_PAGE_PROTECTION;
  if (MaximumSize == nullptr || MaximumSize->QuadPart <= 0) return STATUS_INVALID_PARAMETER;
  const auto size = static_cast<ULONGLONG>(MaximumSize->QuadPart);
  if (size > kMaxSectionSize) return STATUS_SECTION_TOO_BIG;
  int descriptor = NewMemoryFile(size);
  if (descriptor < 0) return errno == ENOMEM || errno == ENOSPC ? STATUS_NO_MEMORY : STATUS_INSUFFICIENT_RESOURCES;
  bool taken = false;
  auto initialize = [&](PVOID body) {
    *static_cast<SectionBody*>(body) = SectionBody{descriptor, size, SectionPageProtection};
    taken = true;
  };
  NTSTATUS status = CreateOrOpenObject(SectionType(), sizeof(SectionBody), initialize, DesiredAccess,
                                       ObjectAttributes, UserMode, SectionHandle);
  if (!taken) close(descriptor);  // an existing section was opened, or none was made
  return status;
}

NTSTATUS NTAPI NtOpenSection(PHANDLE SectionHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes) {
  return OpenObjectByName(SectionType(), DesiredAccess, ObjectAttributes, SectionHandle);
}

// The kernel's own process maps the memory file itself; a program process's ntdll maps the
// descriptor the kernel hands it (section_syscall_adapters.cpp). A view here is known by its
// address.
NTSTATUS NTAPI NtMapViewOfSection(HANDLE SectionHandle, HANDLE ProcessHandle, PVOID* BaseAddress, ULONG_PTR, SIZE_T,
                                  PLARGE_INTEGER SectionOffset, PSIZE_T ViewSize, SECTION_INHERIT, ULONG,
                                  ULONG Win32Protect) {
  if (ProcessHandle != NtCurrentProcess() || BaseAddress == nullptr || *BaseAddress != nullptr ||
      ViewSize == nullptr)
    return STATUS_INVALID_PARAMETER;
  const LONGLONG offset = SectionOffset == nullptr ? 0 : SectionOffset->QuadPart;
  if (offset < 0) return STATUS_INVALID_VIEW_SIZE;
  SectionViewPlan plan;
  NTSTATUS status = PlanSectionView(SectionHandle, static_cast<ULONGLONG>(offset), *ViewSize, Win32Protect, &plan);
  if (!NT_SUCCESS(status)) return status;
  const int protection = plan.Writable() ? PROT_READ | PROT_WRITE : PROT_READ;
  void* view = mmap(nullptr, plan.Size(), protection, MAP_SHARED, plan.Descriptor(), static_cast<off_t>(plan.Offset()));
  if (view == MAP_FAILED) return STATUS_NO_MEMORY;
  status = plan.Record(reinterpret_cast<uint64_t>(view));
  if (!NT_SUCCESS(status)) {
    munmap(view, plan.Size());
    return status;
  }
  *BaseAddress = view;
  *ViewSize = plan.Size();
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtUnmapViewOfSection(HANDLE ProcessHandle, PVOID BaseAddress) {
  if (ProcessHandle != NtCurrentProcess()) return STATUS_INVALID_PARAMETER;
  SIZE_T size = 0;
  NTSTATUS status = ForgetSectionView(reinterpret_cast<uint64_t>(BaseAddress), &size);
  if (NT_SUCCESS(status)) munmap(BaseAddress, size);
  return status;
}

}  // extern "C"
