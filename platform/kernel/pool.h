// Kernel pool. Every allocation is recorded with its tag, type and the module (the ELF shared
// object: a driver) whose code called the allocator, so that per-tag use can be read and a
// driver's leaks named at its unload. Freeing with the wrong tag, freeing twice, freeing an
// address the pool never gave out and using paged pool above APC_LEVEL are verifier failures.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/kernel_types.h"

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
PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);
VOID ExFreePoolWithTag(PVOID P, ULONG Tag);
VOID ExFreePool(PVOID P);
}

namespace platform::kernel {

struct PoolAllocation {
  const void* address;
  SIZE_T size;
  ULONG tag;
  POOL_TYPE type;
  std::string module;  // file of the module that allocated it
};

struct PoolTagUse {
  SIZE_T allocations;
  SIZE_T bytes;
};

// ExAllocatePoolWithTag on behalf of a caller: platform routines that allocate for a driver
// (string conversions, IRPs, MDLs, work items) pass their own return address, so the block is
// attributed to the driver that called them.
PVOID AllocatePoolFor(POOL_TYPE type, SIZE_T size, ULONG tag, const void* caller);

class Pool {
 public:
  // The tag as a pool dump shows it: TD_POOL_TAG('a', 'b', 'c', 'd') is "abcd". Bytes that are no
  // printable character show as '.'.
  static std::string TagText(ULONG tag);

  static PoolTagUse InUse(ULONG tag);
  static std::vector<PoolAllocation> Outstanding();
  // The allocations still held that code of the module containing `addressInModule` made.
  static std::vector<PoolAllocation> OutstandingOfModule(const void* addressInModule);
  // At a driver's unload: one verifier failure per allocation its module still holds (naming the
  // driver, tag and size). Returns the number of leaked allocations.
  static size_t ReportLeaksOfModule(const void* addressInModule, const std::string& driverName);

  // Failure injection for tests. The next `count` allocations with `tag` fail.
  static void FailAllocationsWithTag(ULONG tag, ULONG count);
  // The allocation after the next `successes` ones (of any tag) fails, once.
  static void FailAllocationAfter(ULONG successes);
  static void ClearInjectedFailures();
};

}  // namespace platform::kernel
