// Stands in for a driver: pool allocations made by this module's code.
#include "platform/kernel/pool.h"

namespace {
// An address inside this module (a function's address as the test program sees it may be the
// program's own call stub instead).
const int moduleMarker = 0;
}  // namespace

extern "C" PVOID TestModuleAllocate(ULONG tag, SIZE_T size) { return ExAllocatePoolWithTag(NonPagedPoolNx, size, tag); }
extern "C" const void* TestModuleAddress() { return &moduleMarker; }
