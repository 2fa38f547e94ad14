// The 32-bit bus-address space of a computer: what a bus-master device sees when it reads or writes
// memory. DMA adapters map common buffers and scatter-gather pieces of host memory into it; device
// models read and write descriptor rings and buffers through it by bus address (BusMemory).
//
// Every mapping starts on a fresh bus page (keeping the host address's offset within its page), is
// followed by an unmapped guard page, and bus ranges are handed out round the space before any is
// reused, so a device that runs past a buffer or uses an address after it was given back misses
// every mapping. Such an access is a verifier failure and answers false.
#pragma once

#include <cstddef>

#include "pci_device_model.h"

namespace platform::hal {

class BusAddressSpace final : public BusMemory {
 public:
  static constexpr ULONG kPageSize = 4096;
  // Bus addresses handed out for memory; the top of the space is left to device registers.
  static constexpr ULONG kFirstAddress = 0x00100000;
  static constexpr ULONG kEndAddress = 0xE0000000;

  // The computer's one bus-address space.
  static BusAddressSpace& Instance();

  // Maps `length` bytes (at least 1) of host memory at `host`; returns the bus address of its first
  // byte, or 0 when no bus range of that size is free.
  ULONG Map(void* host, size_t length);
  // Removes the mapping whose first byte is at `busAddress`; false when there is none.
  bool Unmap(ULONG busAddress);
  size_t MappingCount() const;

  bool ReadBus(ULONG busAddress, void* buffer, size_t length) override;
  bool WriteBus(ULONG busAddress, const void* buffer, size_t length) override;

 private:
  BusAddressSpace() = default;
};

}  // namespace platform::hal
