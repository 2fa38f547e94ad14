#include "pci_bus.h"

#include <map>
#include <mutex>
#include <tuple>

#include "../base/verifier.h"
#include "bus_address_space.h"
#include "interrupt_control.h"

namespace platform::hal {
namespace {

// Memory BARs live above the bus-address space of DMA, below 4 GiB.
constexpr ULONG64 kBarSpaceStart = 0xF0000000;
constexpr ULONG64 kBarSpaceEnd = 0xFFF00000;
constexpr ULONG kMinimumBarSize = 4096;
// Vectors as the system hands them to devices; the device IRQL is the vector's upper nibble.
constexpr ULONG kFirstVector = 0x71;
constexpr ULONG kLastVector = 0xAF;

struct LocationOrder {
  bool operator()(const PciLocation& a, const PciLocation& b) const {
    return std::tie(a.bus, a.device, a.function) < std::tie(b.bus, b.device, b.function);
  }
};

struct BusState {
  std::mutex lock;
  std::map<PciLocation, std::shared_ptr<PciFunction>, LocationOrder> functions;
  ULONG64 nextBar = kBarSpaceStart;  // never reused, so a stale mapping never reaches a new device
  ULONG nextVector = kFirstVector;
};

BusState& TheBusState() {
  static BusState* state = new BusState;
  return *state;
}

ULONG64 RoundUpToPowerOfTwo(ULONG64 value) {
  ULONG64 size = kMinimumBarSize;
  while (size < value) size <<= 1;
  return size;
}

bool AssignBars(BusState& s, PciDeviceModel& model, PciAssignedResources& resources) {
  ULONG64 next = s.nextBar;
  for (int bar = 0; bar < PciAssignedResources::kBarCount; ++bar) {
    ULONG size = model.BarSize(bar);
    if (size == 0) continue;
    ULONG64 span = RoundUpToPowerOfTwo(size);
    ULONG64 start = (next + span - 1) / span * span;
    if (start + span > kBarSpaceEnd) return false;
    resources.bars[bar] = {start, size};
    next = start + span;
  }
  s.nextBar = next;
  return true;
}

void AssignInterrupt(BusState& s, PciAssignedResources& resources) {
  resources.interruptVector = s.nextVector;
  resources.interruptLevel = static_cast<UCHAR>(s.nextVector >> 4);
  resources.interruptAffinity = 1;
  resources.interruptLatched = false;
  s.nextVector = s.nextVector == kLastVector ? kFirstVector : s.nextVector + 1;
}

std::string Describe(const PciLocation& where) {
  return "PCI " + std::to_string(where.bus) + ":" + std::to_string(where.device) + "." +
         std::to_string(where.function);
}

}  // namespace

bool PlugPciDevice(const PciLocation& where, PciDeviceModel& model) {
  if (where.bus > 255 || where.device > 31 || where.function > 7) {
    VerifierFail("no PCI slot at " + Describe(where));
    return false;
  }
  auto function = std::make_shared<PciFunction>();
  function->location = where;
  BusState& s = TheBusState();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.functions.count(where) != 0) {
      VerifierFail(Describe(where) + " already holds a device");
      return false;
    }
    if (!AssignBars(s, model, function->resources)) {
      VerifierFail("the BARs of the device for " + Describe(where) + " do not fit the PCI memory space");
      return false;
    }
    AssignInterrupt(s, function->resources);
    function->model = &model;
    s.functions[where] = function;
  }
  for (int bar = 0; bar < PciAssignedResources::kBarCount; ++bar)
    if (function->resources.bars[bar].length != 0)
      model.WriteConfig(0x10 + 4 * bar, 4, static_cast<ULONG>(function->resources.bars[bar].start));
  model.Attach(BusAddressSpace::Instance(), InterruptLineOfVector(function->resources.interruptVector));
  return true;
}

void UnplugPciDevice(const PciLocation& where) {
  BusState& s = TheBusState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.functions.find(where);
  if (it == s.functions.end()) return;
  it->second->model = nullptr;
  s.functions.erase(it);
}

std::optional<PciAssignedResources> PciResources(const PciLocation& where) {
  BusState& s = TheBusState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.functions.find(where);
  if (it == s.functions.end()) return std::nullopt;
  return it->second->resources;
}

bool PciBusExists(ULONG bus) {
  BusState& s = TheBusState();
  std::lock_guard<std::mutex> guard(s.lock);
  ULONG highest = s.functions.empty() ? 0 : s.functions.rbegin()->first.bus;
  return bus <= highest;
}

std::shared_ptr<PciFunction> FindPciFunction(ULONG bus, ULONG slotNumber) {
  PciLocation where{bus, slotNumber & 0x1F, (slotNumber >> 5) & 0x7};
  BusState& s = TheBusState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.functions.find(where);
  return it == s.functions.end() ? nullptr : it->second;
}

std::optional<PciBarHit> FindPciBar(ULONG64 physical, ULONG64 length) {
  BusState& s = TheBusState();
  std::lock_guard<std::mutex> guard(s.lock);
  for (const auto& [where, function] : s.functions) {
    for (int bar = 0; bar < PciAssignedResources::kBarCount; ++bar) {
      const auto& range = function->resources.bars[bar];
      if (range.length != 0 && physical >= range.start && physical + length <= range.start + range.length)
        return PciBarHit{function, bar, static_cast<ULONG>(physical - range.start)};
    }
  }
  return std::nullopt;
}

}  // namespace platform::hal
