// The computer's PCI bus: which device model sits in which slot, and the resources the bus gave it.
//
// The machine plugs a device model into a slot (bus, device, function). Plugging assigns each
// implemented memory BAR a physical range in the 32-bit space above the bus-address space of DMA
// (aligned to its size, written into the BAR's configuration register), gives the function an
// interrupt vector with its level and affinity, and attaches the model to the bus-address space and
// its interrupt line. Buses 0 up to the highest bus that holds a device exist; a slot on an existing
// bus may be empty.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include "pci_device_model.h"

namespace platform::hal {

struct PciLocation {
  ULONG bus = 0;
  ULONG device = 0;    // 0..31
  ULONG function = 0;  // 0..7
  // The PCI_SLOT_NUMBER form: device in bits 0-4, function in bits 5-7.
  ULONG SlotNumber() const { return (device & 0x1F) | ((function & 0x7) << 5); }
  bool operator==(const PciLocation&) const = default;
};

// What the bus assigned to a plugged function; raw and translated resources are the same here.
struct PciAssignedResources {
  struct MemoryRange {
    ULONG64 start = 0;
    ULONG length = 0;  // 0: the BAR is not implemented
  };
  static constexpr int kBarCount = 6;
  std::array<MemoryRange, kBarCount> bars{};
  ULONG interruptVector = 0;
  UCHAR interruptLevel = 0;      // the device IRQL
  ULONG_PTR interruptAffinity = 0;
  bool interruptLatched = false; // PCI lines are level-sensitive
};

// Plugs `model` into the slot. The model must stay alive until it is unplugged. Returns false (and
// reports it) for a slot outside the bus's numbering, an occupied slot, or BARs that do not fit.
bool PlugPciDevice(const PciLocation& where, PciDeviceModel& model);
// Takes the model out. Register windows still mapped onto it then read all ones and drop writes,
// as a device gone from the bus does.
void UnplugPciDevice(const PciLocation& where);
// The resources of a plugged function; nothing for an empty slot.
std::optional<PciAssignedResources> PciResources(const PciLocation& where);

// A plugged function as the HAL's modules see it.
struct PciFunction {
  PciLocation location;
  PciAssignedResources resources;
  std::atomic<PciDeviceModel*> model{nullptr};  // cleared when unplugged
};

bool PciBusExists(ULONG bus);
std::shared_ptr<PciFunction> FindPciFunction(ULONG bus, ULONG slotNumber);

// The BAR that holds all of [physical, physical + length).
struct PciBarHit {
  std::shared_ptr<PciFunction> function;
  int bar = 0;
  ULONG offset = 0;  // of `physical` within the BAR
};
std::optional<PciBarHit> FindPciBar(ULONG64 physical, ULONG64 length);

}  // namespace platform::hal
