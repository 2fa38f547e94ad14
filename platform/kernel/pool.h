// Kernel pool. Every allocation is recorded with its tag, type and the module (the ELF shared
// object: a driver) whose code called the allocator, so that per-tag use can be read and a
// driver's leaks named at its unload. Freeing with the wrong tag, freeing twice, freeing an
// address the pool never gave out and using paged pool above APC_LEVEL are verifier failures.
#pragma once

#include "kernel_types.h"

typedef enum _POOL_TYPE {
  NonPagedPool = 0,
  NonPagedPoolExecute = 0,
  PagedPool = 1,
  NonPagedPoolMustSucceed = 2,
  DontUseThisType = 3,
  NonPagedPoolCacheAligned = 4,
  PagedPoolCacheAligned = 5,
  NonPagedPoolCacheAlignedMustS = 6,
  MaxPoolType = 7,
  NonPagedPoolNx = 512,
  NonPagedPoolNxCacheAligned = 516,
} POOL_TYPE;

// A pool tag from its four characters in the order a pool dump shows them:
// TD_POOL_TAG('T', 'B', 'u', 's') is the tag "TBus". The first character is the lowest byte, so
// the tag's bytes in memory read as the text. Drivers write their tags with it in place of
// multi-character constants, whose value is each compiler's own choice and which warn.
#define TD_POOL_TAG(first, second, third, fourth)      \
  (static_cast<ULONG>(static_cast<UCHAR>(first)) |       \
   static_cast<ULONG>(static_cast<UCHAR>(second)) << 8 | \
   static_cast<ULONG>(static_cast<UCHAR>(third)) << 16 | \
   static_cast<ULONG>(static_cast<UCHAR>(fourth)) << 24)

extern "C" {
PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
PVOID NTAPI ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);
VOID NTAPI ExFreePoolWithTag(PVOID P, ULONG Tag);
VOID NTAPI ExFreePool(PVOID P);
}
