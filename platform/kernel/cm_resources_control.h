// The platform's own controls beside the Windows interface of cm_resources.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
//
// Beside the layouts: building a list from partial descriptors, its size, and copying one, for the
// bus drivers and device models that report resources and for the PnP manager that passes them on.
#pragma once

#include <vector>

#include "cm_resources.h"

namespace platform::kernel {

// Partial descriptors of the two kinds devices here have.
CM_PARTIAL_RESOURCE_DESCRIPTOR MemoryResource(ULONG64 start, ULONG length, USHORT flags = CM_RESOURCE_MEMORY_READ_WRITE);
CM_PARTIAL_RESOURCE_DESCRIPTOR InterruptResource(ULONG level, ULONG vector, KAFFINITY affinity, bool latched,
                                                 bool shared);

// The bytes of a list with one full descriptor holding `partials` (never fewer than one partial
// descriptor's room, as the structure declares it).
std::vector<UCHAR> BuildResourceList(INTERFACE_TYPE interfaceType, ULONG busNumber,
                                     const std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>& partials);
// The size of a list, walking its full descriptors; 0 for a null list.
SIZE_T ResourceListSize(const CM_RESOURCE_LIST* list);
// A copy of `list` in paged pool (null for a null list or when the pool is exhausted).
PCM_RESOURCE_LIST CopyResourceListToPool(const CM_RESOURCE_LIST* list);

}  // namespace platform::kernel
