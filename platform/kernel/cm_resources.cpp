#include "cm_resources_control.h"

#include <algorithm>
#include <cstring>

#include "pool.h"

namespace platform::kernel {
namespace {

// Pool tag of resource-list copies ("PnPc" in memory).
constexpr ULONG kResourceListTag = TD_POOL_TAG('P', 'n', 'P', 'c');

constexpr SIZE_T kFullHeader = offsetof(CM_FULL_RESOURCE_DESCRIPTOR, PartialResourceList.PartialDescriptors);

}  // namespace

CM_PARTIAL_RESOURCE_DESCRIPTOR MemoryResource(ULONG64 start, ULONG length, USHORT flags) {
  CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
  d.Type = CmResourceTypeMemory;
  d.ShareDisposition = CmResourceShareDeviceExclusive;
  d.Flags = flags;
  d.u.Memory.Start.QuadPart = static_cast<LONGLONG>(start);
  d.u.Memory.Length = length;
  return d;
}

CM_PARTIAL_RESOURCE_DESCRIPTOR InterruptResource(ULONG level, ULONG vector, KAFFINITY affinity, bool latched,
                                                 bool shared) {
  CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
  d.Type = CmResourceTypeInterrupt;
  d.ShareDisposition = shared ? CmResourceShareShared : CmResourceShareDeviceExclusive;
  d.Flags = latched ? CM_RESOURCE_INTERRUPT_LATCHED : CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
  d.u.Interrupt.Level = level;
  d.u.Interrupt.Vector = vector;
  d.u.Interrupt.Affinity = affinity;
  return d;
}

std::vector<UCHAR> BuildResourceList(INTERFACE_TYPE interfaceType, ULONG busNumber,
                                     const std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>& partials) {
  size_t room = std::max<size_t>(partials.size(), 1);
  std::vector<UCHAR> bytes(offsetof(CM_RESOURCE_LIST, List) + kFullHeader + room * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
  auto* list = reinterpret_cast<PCM_RESOURCE_LIST>(bytes.data());
  list->Count = 1;
  CM_FULL_RESOURCE_DESCRIPTOR& full = list->List[0];
  full.InterfaceType = interfaceType;
  full.BusNumber = busNumber;
  full.PartialResourceList.Version = 1;
  full.PartialResourceList.Revision = 1;
  full.PartialResourceList.Count = static_cast<ULONG>(partials.size());
  if (!partials.empty())
    std::memcpy(full.PartialResourceList.PartialDescriptors, partials.data(), partials.size() * sizeof(partials[0]));
  return bytes;
}

SIZE_T ResourceListSize(const CM_RESOURCE_LIST* list) {
  if (list == nullptr) return 0;
  SIZE_T size = offsetof(CM_RESOURCE_LIST, List);
  const auto* at = reinterpret_cast<const UCHAR*>(list->List);
  for (ULONG i = 0; i < list->Count; ++i) {
    const auto* full = reinterpret_cast<const CM_FULL_RESOURCE_DESCRIPTOR*>(at);
    // The next full descriptor follows the last partial one.
    SIZE_T fullSize = kFullHeader + full->PartialResourceList.Count * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR);
    size += fullSize;
    at += fullSize;
  }
  // A list is never smaller than the structure, which declares room for one partial descriptor.
  return std::max<SIZE_T>(size, sizeof(CM_RESOURCE_LIST));
}

PCM_RESOURCE_LIST CopyResourceListToPool(const CM_RESOURCE_LIST* list) {
  SIZE_T size = ResourceListSize(list);
  if (size == 0) return nullptr;
  auto* copy = static_cast<PCM_RESOURCE_LIST>(ExAllocatePoolWithTag(PagedPool, size, kResourceListTag));
  if (copy != nullptr) std::memcpy(copy, list, size);
  return copy;
}

}  // namespace platform::kernel
