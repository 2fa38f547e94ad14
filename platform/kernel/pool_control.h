// The platform's own controls beside the Windows interface of pool.h: what the platform's other
// parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>
#include <vector>

#include "pool.h"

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
