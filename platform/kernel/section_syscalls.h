// Sections: memory the programs of a computer share, by name (under \BaseNamedObjects, the
// namespace of the named events and mutexes) or by handle. A section's memory is a host memory
// file of the kernel process, zeroed at the start; every view of it, in any process, maps that
// same memory, so what one program writes another sees at once.
//
// A section lives while a handle or a view holds it: its name goes with the last of them. A view
// belongs to its process; the views of a program that ends go with it.
#pragma once

#include <cstdint>

#include "object_manager.h"

#define SECTION_QUERY 0x0001u
#define SECTION_MAP_WRITE 0x0002u
#define SECTION_MAP_READ 0x0004u
#define SECTION_MAP_EXECUTE 0x0008u
#define SECTION_EXTEND_SIZE 0x0010u
#define SECTION_ALL_ACCESS 0x000F001Fu

#ifndef PAGE_READONLY
#define PAGE_READONLY 0x02u
#endif
#ifndef PAGE_READWRITE
#define PAGE_READWRITE 0x04u
#endif
#define SEC_COMMIT 0x08000000u

typedef enum _SECTION_INHERIT { ViewShare = 1, ViewUnmap = 2 } SECTION_INHERIT;

extern "C" {
// A section of MaximumSize bytes backed by memory only: FileHandle must be null (views of files
// are kernel32's private copies) and AllocationAttributes 0 or SEC_COMMIT. SectionPageProtection
// is PAGE_READWRITE or PAGE_READONLY (then no view of it is writable). A zero size is
// STATUS_INVALID_PARAMETER; more than kMaxSectionSize STATUS_SECTION_TOO_BIG. With OBJ_OPENIF a
// section of that name is opened instead (STATUS_OBJECT_NAME_EXISTS; its own size holds).
NTSTATUS NTAPI NtCreateSection(PHANDLE SectionHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                               PLARGE_INTEGER MaximumSize, ULONG SectionPageProtection, ULONG AllocationAttributes,
                               HANDLE FileHandle);
NTSTATUS NTAPI NtOpenSection(PHANDLE SectionHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);

// Maps a view of the section into the calling process (ProcessHandle NtCurrentProcess()) at an
// address of the system's choosing (*BaseAddress null on entry). *SectionOffset (null: 0) is a
// multiple of 64 KiB (STATUS_MAPPED_ALIGNMENT); *ViewSize 0 maps to the section's end, and a view
// past the end is STATUS_INVALID_VIEW_SIZE. Win32Protect PAGE_READWRITE needs SECTION_MAP_WRITE
// on the handle and a writable section (STATUS_SECTION_PROTECTION), PAGE_READONLY
// SECTION_MAP_READ. ZeroBits, CommitSize, InheritDisposition and AllocationType are not used.
NTSTATUS NTAPI NtMapViewOfSection(HANDLE SectionHandle, HANDLE ProcessHandle, PVOID* BaseAddress, ULONG_PTR ZeroBits,
                                  SIZE_T CommitSize, PLARGE_INTEGER SectionOffset, PSIZE_T ViewSize,
                                  SECTION_INHERIT InheritDisposition, ULONG AllocationType, ULONG Win32Protect);
// STATUS_NOT_MAPPED_VIEW when BaseAddress is not the start of a view of the calling process.
NTSTATUS NTAPI NtUnmapViewOfSection(HANDLE ProcessHandle, PVOID BaseAddress);
}

namespace platform::kernel {

constexpr ULONGLONG kSectionOffsetGranularity = 0x10000;
constexpr ULONGLONG kMaxSectionSize = 4ull << 30;

// A view the calling process may map, checked (PlanSectionView): its section's memory file (valid
// while the plan or its recorded view holds the section), where the view starts in it and how
// long it is. Until Record, the plan alone holds the section and lets it go when it ends.
class SectionViewPlan {
 public:
  SectionViewPlan() = default;
  ~SectionViewPlan();
  SectionViewPlan(const SectionViewPlan&) = delete;
  SectionViewPlan& operator=(const SectionViewPlan&) = delete;

  int Descriptor() const { return descriptor_; }
  ULONGLONG Offset() const { return offset_; }
  SIZE_T Size() const { return size_; }
  bool Writable() const { return writable_; }

  // Records the view as the calling process's view `key` (a number its views do not use): from
  // now on the view holds the section, until ForgetSectionView or the process's end.
  NTSTATUS Record(uint64_t key);

 private:
  friend NTSTATUS PlanSectionView(HANDLE, ULONGLONG, SIZE_T, ULONG, SectionViewPlan*);
  PVOID section_ = nullptr;
  int descriptor_ = -1;
  ULONGLONG offset_ = 0;
  SIZE_T size_ = 0;
  bool writable_ = false;
};

// Checks a view of the section behind the calling process's `sectionHandle` (the arguments as
// NtMapViewOfSection takes them; `size` 0 for the rest of the section).
NTSTATUS PlanSectionView(HANDLE sectionHandle, ULONGLONG offset, SIZE_T size, ULONG protect, SectionViewPlan* plan);
// Drops the calling process's view `key`; STATUS_NOT_MAPPED_VIEW when it has none. `size` (may
// be null) gets the view's size.
NTSTATUS ForgetSectionView(uint64_t key, SIZE_T* size);
// A number no view of any process has had (for a program process's views, whose addresses only
// the program knows).
uint64_t NewSectionViewKey();

}  // namespace platform::kernel
