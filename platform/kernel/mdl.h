// Memory descriptor lists: a buffer described page by page, locked for a transfer and mapped into
// system space. The stand-in runs in one address space, so a buffer's system address is its own
// address; locking checks that every page of the range is mapped.
//
// MmProbeAndLockPages raises STATUS_ACCESS_VIOLATION (see structured_exception.h) when part of the
// range is not mapped, as Windows raises an exception; the caller catches it with __try/__except.
// Locking an MDL twice, mapping one whose pages are not locked, freeing one whose pages are still
// locked and a partial MDL outside its source are verifier failures.
#pragma once

#include "../hal/physical_memory.h"
#include "io_structures.h"
#include "structured_exception.h"

#define PAGE_SIZE 0x1000
#define PAGE_SHIFT 12
#define BYTE_OFFSET(Va) (static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(Va) & (PAGE_SIZE - 1)))
#define PAGE_ALIGN(Va) (reinterpret_cast<PVOID>(reinterpret_cast<ULONG_PTR>(Va) & ~static_cast<ULONG_PTR>(PAGE_SIZE - 1)))
#define ADDRESS_AND_SIZE_TO_SPAN_PAGES(Va, Size) \
  (static_cast<ULONG>(((reinterpret_cast<ULONG_PTR>(Va) & (PAGE_SIZE - 1)) + (Size) + (PAGE_SIZE - 1)) >> PAGE_SHIFT))
#define MmGetMdlPfnArray(Mdl) (reinterpret_cast<PPFN_NUMBER>((Mdl) + 1))

typedef enum _LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 } LOCK_OPERATION;

typedef enum _MM_PAGE_PRIORITY {
  LowPagePriority = 0,
  NormalPagePriority = 16,
  HighPagePriority = 32,
} MM_PAGE_PRIORITY;

#define MdlMappingNoWrite 0x80000000
#define MdlMappingNoExecute 0x40000000

extern "C" {
PMDL NTAPI IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, PIRP Irp);
VOID NTAPI IoFreeMdl(PMDL Mdl);
VOID NTAPI IoBuildPartialMdl(PMDL SourceMdl, PMDL TargetMdl, PVOID VirtualAddress, ULONG Length);
VOID NTAPI MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation);
VOID NTAPI MmUnlockPages(PMDL MemoryDescriptorList);
PVOID NTAPI MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                         MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress, ULONG BugCheckOnFailure,
                                         ULONG Priority);
VOID NTAPI MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);
VOID NTAPI MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList);
}

inline PVOID MmGetMdlVirtualAddress(PMDL Mdl) { return static_cast<PUCHAR>(Mdl->StartVa) + Mdl->ByteOffset; }
inline ULONG MmGetMdlByteCount(PMDL Mdl) { return Mdl->ByteCount; }
inline ULONG MmGetMdlByteOffset(PMDL Mdl) { return Mdl->ByteOffset; }

inline PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG Priority) {
  if ((Mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0) return Mdl->MappedSystemVa;
  return MmMapLockedPagesSpecifyCache(Mdl, KernelMode, MmCached, nullptr, FALSE, Priority);
}

// Undoes a mapping made for a partial MDL so that it can be built again with IoBuildPartialMdl.
inline VOID MmPrepareMdlForReuse(PMDL Mdl) {
  if ((Mdl->MdlFlags & MDL_PARTIAL_HAS_BEEN_MAPPED) != 0) MmUnmapLockedPages(Mdl->MappedSystemVa, Mdl);
}
