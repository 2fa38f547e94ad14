// The bridge's DMA channels 1-4, channel k bound to endpoint k: registers at 0x180 + 0x20(k-1),
// descriptor chains read from bus memory, the bytes moved between bus memory and the endpoint's
// FIFO as far as the FIFO lets them (an OUT chain waits for the host's packets, an IN chain for
// the host to take them). The meaning of every bit is in usb3380_registers.h.
//
// Not locked: the chip calls it under its own lock (bus memory is called with it held).
#pragma once

#include <array>
#include <cstddef>

#include "../../base/windows_types.h"
#include "../../hal/pci_device_model.h"
#include "usb3380_registers.h"

namespace platform::hw {

class Usb3380Endpoints;

class Usb3380Dma {
 public:
  explicit Usb3380Dma(Usb3380Endpoints& endpoints) : endpoints_(endpoints) {}

  void Attach(hal::BusMemory& memory) { memory_ = &memory; }

  // A channel's registers; false for an offset that is no register there.
  bool ReadRegister(ULONG reg, ULONG* value) const;
  bool WriteRegister(ULONG reg, ULONG value, ULONG laneMask);

  // Moves what channel k's chain, if it runs, can move now.
  void Pump(int k);
  // Device init's USB-side reset: every chain stops where it is.
  void StopAll();

  // Channel k's chain finished (status bit 25) and owes an interrupt; with `in`, a chain of that
  // direction.
  bool FinishedWithInterrupt(int k) const;
  bool FinishedWithInterrupt(int k, bool in) const;
  // The bytes channel k's running OUT chain has yet to take (0 when none runs).
  size_t OutChainBytesLeft(int k) const;
  // The OUT packets at the front of `data` (`length` bytes standing for packets of `maxPacket`
  // bytes, a shorter last one a short packet) written by channel k's running chain straight to
  // memory, as they would be through an empty FIFO: as many whole packets as the chain has room
  // for, a short one among them ending the chain. Answers the bytes taken (none while the FIFO
  // holds anything, for a zero-length packet, or without a running OUT chain).
  size_t TakeOutPackets(int k, const UCHAR* data, size_t length, size_t maxPacket);
  // Whole IN packets of `maxPacket` bytes read by channel k's running chain straight from memory
  // into `buffer`, as many as fit `capacity` and the chain has, while the endpoint's FIFO is
  // empty: the packets the FIFO would have passed on. Answers the bytes moved.
  size_t TakeInPackets(int k, UCHAR* buffer, size_t capacity, size_t maxPacket);

 private:
  struct Channel {
    ULONG control = 0;
    ULONG status = 0;  // latches
    ULONG descriptorAddress = 0;
    ULONG count = 0, address = 0, next = 0, flags = 0;  // the current descriptor
    ULONG moved = 0;  // bytes of the current descriptor moved
    size_t chainLeft = 0;  // bytes the chain has yet to move, as its descriptors stood at the start
    bool running = false;
    bool in = false;
    bool interruptOnDone = false;
  };

  void Start(int c);
  void PumpOut(Channel& ch, int k);
  void PumpIn(Channel& ch, int k);
  bool LoadDescriptor(Channel& ch, ULONG address);
  bool AdvanceDescriptor(Channel& ch);
  size_t ChainBytes(const Channel& ch) const;
  void FinishChain(Channel& ch, bool shortEnd, int k);
  void Fail(Channel& ch, const char* what);

  Usb3380Endpoints& endpoints_;
  hal::BusMemory* memory_ = nullptr;
  std::array<Channel, usb3380::kDmaChannelCount + 1> channels_;  // index 1-4
};

}  // namespace platform::hw
