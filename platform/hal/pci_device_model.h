// What a PCI device model (platform/hw) offers the HAL, and what the HAL offers it back.
//
// The HAL routes every configuration-space access (HalGetBusDataByOffset, BUS_INTERFACE_STANDARD),
// every READ_REGISTER_*/WRITE_REGISTER_* inside a window mapped with MmMapIoSpace, and every DMA
// bus-address access to the model through these interfaces. A model never sees host pointers of a
// driver: it reads and writes descriptor rings and buffers by 32-bit bus address.
#pragma once

#include <cstddef>

#include "../base/windows_types.h"

namespace platform::hal {

// Memory as seen from the PCI bus: the HAL's DMA adapters map common buffers and scatter-gather
// pages to 32-bit bus addresses. An access outside any mapping answers false (a model turns that
// into the error its hardware would report, and the HAL may record a verifier failure).
class BusMemory {
 public:
  virtual ~BusMemory() = default;
  virtual bool ReadBus(ULONG busAddress, void* buffer, size_t length) = 0;
  virtual bool WriteBus(ULONG busAddress, const void* buffer, size_t length) = 0;
};

// The device's interrupt line. Raise asserts it (the HAL runs the connected ISR at device IRQL
// under the interrupt lock); Lower deasserts it (level-triggered lines stay asserted until then).
class InterruptLine {
 public:
  virtual ~InterruptLine() = default;
  virtual void Raise() = 0;
  virtual void Lower() = 0;
};

// A PCI function as the HAL sees it.
class PciDeviceModel {
 public:
  virtual ~PciDeviceModel() = default;

  // Configuration space, 4096 bytes (PCI Express extended space included). Widths are 1, 2 or 4.
  virtual ULONG ReadConfig(ULONG offset, int width) = 0;
  virtual void WriteConfig(ULONG offset, int width, ULONG value) = 0;

  // Memory BARs: index and size in bytes; a size of 0 means the BAR is not implemented. When the
  // model is plugged in, the HAL writes each implemented BAR's assigned address to its 32-bit
  // configuration register (offset 0x10 + 4 * bar) before Attach.
  virtual ULONG BarSize(int bar) const = 0;
  // Register access inside BAR `bar` at `offset` (width 1, 2 or 4). A register the model does not
  // know is a verifier failure inside the model.
  virtual ULONG ReadRegister(int bar, ULONG offset, int width) = 0;
  virtual void WriteRegister(int bar, ULONG offset, int width, ULONG value) = 0;

  // Called once when the model is plugged into a PCI slot of a computer.
  virtual void Attach(BusMemory& memory, InterruptLine& line) = 0;
};

}  // namespace platform::hal
