#include "mdl_control.h"

#include <sys/mman.h>

#include <cstdlib>
#include <vector>

#include "../base/verifier.h"
#include "structured_exception_control.h"

namespace {

constexpr ULONG kMaxMdlLength = 0xFFFFFFFFu - 2 * PAGE_SIZE;

void FillPageNumbers(PMDL mdl) {
  PPFN_NUMBER pages = MmGetMdlPfnArray(mdl);
  ULONG count = ADDRESS_AND_SIZE_TO_SPAN_PAGES(MmGetMdlVirtualAddress(mdl), mdl->ByteCount);
  ULONG_PTR first = reinterpret_cast<ULONG_PTR>(mdl->StartVa) >> PAGE_SHIFT;
  for (ULONG i = 0; i < count; ++i) pages[i] = first + i;
}


ULONG PageCapacity(PMDL mdl) { return static_cast<ULONG>((mdl->Size - sizeof(MDL)) / sizeof(PFN_NUMBER)); }

}  // namespace

namespace platform::kernel {

bool RangeIsMapped(const void* address, SIZE_T length) {
  if (length == 0) return true;
  auto first = reinterpret_cast<ULONG_PTR>(address);
  if (first + length < first) return false;
  ULONG_PTR start = first & ~static_cast<ULONG_PTR>(PAGE_SIZE - 1);
  size_t span = ((first + length - start) + PAGE_SIZE - 1) & ~static_cast<size_t>(PAGE_SIZE - 1);
  std::vector<unsigned char> residency(span / PAGE_SIZE);
  return mincore(reinterpret_cast<void*>(start), span, residency.data()) == 0;
}

}  // namespace platform::kernel

extern "C" {

PMDL NTAPI IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, PIRP Irp) {
  UNREFERENCED_PARAMETER(ChargeQuota);
  if (Length == 0 || Length > kMaxMdlLength) return nullptr;
  ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(VirtualAddress, Length);
  size_t size = sizeof(MDL) + pages * sizeof(PFN_NUMBER);
  if (size > 0x7FFF) return nullptr;  // MDL::Size is a CSHORT
  auto* mdl = static_cast<PMDL>(std::calloc(1, size));
  if (mdl == nullptr) return nullptr;
  mdl->Size = static_cast<CSHORT>(size);
  mdl->StartVa = PAGE_ALIGN(VirtualAddress);
  mdl->ByteOffset = BYTE_OFFSET(VirtualAddress);
  mdl->ByteCount = Length;
  if (Irp != nullptr) {
    if (!SecondaryBuffer) {
      Irp->MdlAddress = mdl;
    } else {
      PMDL* link = &Irp->MdlAddress;
      while (*link != nullptr) link = &(*link)->Next;
      *link = mdl;
    }
  }
  return mdl;
}

VOID NTAPI IoFreeMdl(PMDL Mdl) {
  if ((Mdl->MdlFlags & MDL_PAGES_LOCKED) != 0) {
    platform::VerifierFail("IoFreeMdl on an MDL whose pages are still locked (MmUnlockPages first)");
    return;
  }
  MmPrepareMdlForReuse(Mdl);
  std::free(Mdl);
}

VOID NTAPI IoBuildPartialMdl(PMDL SourceMdl, PMDL TargetMdl, PVOID VirtualAddress, ULONG Length) {
  auto* sourceStart = static_cast<PUCHAR>(MmGetMdlVirtualAddress(SourceMdl));
  auto* start = static_cast<PUCHAR>(VirtualAddress);
  if (start < sourceStart || start > sourceStart + SourceMdl->ByteCount) {
    platform::VerifierFail("IoBuildPartialMdl with an address outside the source MDL");
    return;
  }
  ULONG offset = static_cast<ULONG>(start - sourceStart);
  if (Length == 0) Length = SourceMdl->ByteCount - offset;
  if (Length > SourceMdl->ByteCount - offset) {
    platform::VerifierFail("IoBuildPartialMdl with a range that goes past the end of the source MDL");
    return;
  }
  ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(VirtualAddress, Length);
  if (pages > PageCapacity(TargetMdl)) {
    platform::VerifierFail("IoBuildPartialMdl into a target MDL too small for the range");
    return;
  }
  TargetMdl->Process = SourceMdl->Process;
  TargetMdl->StartVa = PAGE_ALIGN(VirtualAddress);
  TargetMdl->ByteOffset = BYTE_OFFSET(VirtualAddress);
  TargetMdl->ByteCount = Length;
  TargetMdl->MdlFlags = static_cast<CSHORT>(
      (TargetMdl->MdlFlags & MDL_ALLOCATED_FIXED_SIZE) |
      (SourceMdl->MdlFlags & (MDL_SOURCE_IS_NONPAGED_POOL | MDL_IO_PAGE_READ | MDL_WRITE_OPERATION)) | MDL_PARTIAL);
  if ((SourceMdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0) {
    TargetMdl->MappedSystemVa = static_cast<PUCHAR>(SourceMdl->MappedSystemVa) + offset;
    if ((SourceMdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0) TargetMdl->MdlFlags |= MDL_PARENT_MAPPED_SYSTEM_VA;
  } else {
    TargetMdl->MappedSystemVa = nullptr;
  }
  FillPageNumbers(TargetMdl);
}

VOID NTAPI MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation) {
  UNREFERENCED_PARAMETER(AccessMode);
  PMDL mdl = MemoryDescriptorList;
  if ((mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL | MDL_PARTIAL)) != 0) {
    platform::VerifierFail("MmProbeAndLockPages on an MDL that is locked already, built for nonpaged pool or partial");
    return;
  }
  if (!platform::kernel::RangeIsMapped(MmGetMdlVirtualAddress(mdl), mdl->ByteCount))
    platform::kernel::RaiseStatus(STATUS_ACCESS_VIOLATION);
  FillPageNumbers(mdl);
  mdl->MdlFlags |= MDL_PAGES_LOCKED;
  if (Operation != IoReadAccess) mdl->MdlFlags |= MDL_WRITE_OPERATION;
}

VOID NTAPI MmUnlockPages(PMDL MemoryDescriptorList) {
  PMDL mdl = MemoryDescriptorList;
  if ((mdl->MdlFlags & MDL_PAGES_LOCKED) == 0) {
    platform::VerifierFail("MmUnlockPages on an MDL whose pages are not locked");
    return;
  }
  if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0) MmUnmapLockedPages(mdl->MappedSystemVa, mdl);
  mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_WRITE_OPERATION);
}

PVOID NTAPI MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                         MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress, ULONG BugCheckOnFailure,
                                         ULONG Priority) {
  UNREFERENCED_PARAMETER(CacheType);
  UNREFERENCED_PARAMETER(RequestedAddress);
  UNREFERENCED_PARAMETER(BugCheckOnFailure);
  UNREFERENCED_PARAMETER(Priority);
  PMDL mdl = MemoryDescriptorList;
  if (AccessMode != KernelMode) {
    platform::VerifierFail("MmMapLockedPagesSpecifyCache into user space is not offered");
    return nullptr;
  }
  bool partialOfLocked = (mdl->MdlFlags & MDL_PARTIAL) != 0;
  if ((mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL)) == 0 && !partialOfLocked) {
    platform::VerifierFail("MmMapLockedPagesSpecifyCache on an MDL whose pages are not locked");
    return nullptr;
  }
  mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
  mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  if (partialOfLocked) mdl->MdlFlags |= MDL_PARTIAL_HAS_BEEN_MAPPED;
  return mdl->MappedSystemVa;
}

VOID NTAPI MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList) {
  PMDL mdl = MemoryDescriptorList;
  if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) == 0 || BaseAddress != mdl->MappedSystemVa) {
    platform::VerifierFail("MmUnmapLockedPages of an address the MDL is not mapped at");
    return;
  }
  mdl->MdlFlags &= ~(MDL_MAPPED_TO_SYSTEM_VA | MDL_PARTIAL_HAS_BEEN_MAPPED);
  mdl->MappedSystemVa = nullptr;
}

VOID NTAPI MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList) {
  PMDL mdl = MemoryDescriptorList;
  FillPageNumbers(mdl);
  mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
  mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}

}  // extern "C"

