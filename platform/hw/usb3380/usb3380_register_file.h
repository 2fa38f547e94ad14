// The bridge's register window (BAR 0): every access checked for its shape (width 1, 2 or 4,
// aligned to it, inside the window) and routed, by byte lanes, to the register it names: the
// endpoint blocks and FIFO registers (usb3380_endpoints.h), the DMA channels (usb3380_dma.h), the
// USB registers (usb3380_usb_side.h), or the chip's global registers kept here: device init, the
// interrupt enables and status, the index and indexed registers, chip id, test control and the
// link and protocol layers' settings. An access to no register is reported and refused (reads
// answer 0). The meaning of every bit is in usb3380_registers.h.
//
// Not locked: the chip calls it under its own lock.
#pragma once

#include <array>
#include <iterator>

#include "../../base/windows_types.h"
#include "interrupt_line_signal.h"
#include "usb3380_registers.h"
#include "usb3380_settings.h"

namespace platform::hw {

class Usb3380Dma;
class Usb3380Endpoints;
class Usb3380UsbSide;

class Usb3380RegisterFile {
 public:
  Usb3380RegisterFile(const Usb3380Settings& settings, Usb3380UsbSide& usb, Usb3380Endpoints& endpoints,
                      Usb3380Dma& dma, const InterruptLineSignal& line)
      : settings_(settings), usb_(usb), endpoints_(endpoints), dma_(dma), line_(line) {}

  ULONG Read(ULONG offset, int width);
  void Write(ULONG offset, int width, ULONG value);

  // The level the interrupt line is to have: 0x14 bit 31 set and an enabled cause in 0x28 or 0x2C.
  bool LineLevel() const;

 private:
  bool ReadAligned(ULONG reg, int width, ULONG* value);
  bool WriteAligned(ULONG reg, ULONG value, ULONG laneMask, int width);
  bool ReadGlobal(ULONG reg, ULONG* value);
  bool WriteGlobal(ULONG reg, ULONG value, ULONG laneMask);
  void WriteDevInit(ULONG value, ULONG laneMask);
  void WriteStatus0(ULONG value, ULONG laneMask);
  bool ReadIndexed(ULONG* value);
  bool WriteIndexed(ULONG value);

  ULONG Status0() const;
  ULONG Status1() const;
  // Bit 12 of 0x28: the level, or the line still held by the interrupt controller until its
  // lowering has been delivered.
  bool LineAsserted() const { return LineLevel() || line_.HeldAsserted(); }

  const Usb3380Settings& settings_;
  Usb3380UsbSide& usb_;
  Usb3380Endpoints& endpoints_;
  Usb3380Dma& dma_;
  const InterruptLineSignal& line_;

  ULONG devInit_ = 0, irqEnable0_ = 0, irqEnable1_ = 0;
  ULONG index_ = 0, scratch_ = 0;
  ULONG testControl_ = 0, linkPower_ = 0, isochDelay_ = 0;
  ULONG protocolControl_ = 0, protocolSettings_ = 0;
  std::array<ULONG, (usb3380::kDedicatedConfigLast - usb3380::kDedicatedConfigFirst) / usb3380::kDedicatedConfigStride + 1>
      dedicatedConfig_{};
  std::array<ULONG, std::size(usb3380::kLinkLayerRegisters)> linkLayer_{};
};

}  // namespace platform::hw
