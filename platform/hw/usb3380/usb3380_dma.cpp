#include "usb3380_dma.h"

#include <algorithm>
#include <string>

#include "../../base/verifier.h"
#include "usb3380_endpoints.h"
#include "usb3380_register_bits.h"

namespace platform::hw {

using namespace usb3380;

namespace {

// Descriptors that move nothing, one after another, before a chain counts as looping.
constexpr int kMaxZeroDescriptors = 4096;

bool DecodeDma(ULONG reg, int* channel, ULONG* off) {
  if (reg < kDmaBase || reg >= kDmaRegistersEnd) return false;
  *channel = static_cast<int>((reg - kDmaBase) / kDmaStride) + 1;
  *off = (reg - kDmaBase) % kDmaStride;
  return *off == kDmaControl || *off == kDmaStatus || *off == kDmaCount || *off == kDmaAddress ||
         *off == kDmaDescriptor;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Registers

bool Usb3380Dma::ReadRegister(ULONG reg, ULONG* v) const {
  int c;
  ULONG off;
  if (!DecodeDma(reg, &c, &off)) return false;
  const Channel& ch = channels_[c];
  switch (off) {
    case kDmaControl: *v = ch.control; break;
    case kDmaStatus: *v = ch.status; break;
    case kDmaCount: *v = ch.count - ch.moved; break;
    case kDmaAddress: *v = ch.address + ch.moved; break;
    default: *v = ch.descriptorAddress; break;
  }
  return true;
}

bool Usb3380Dma::WriteRegister(ULONG reg, ULONG v, ULONG laneMask) {
  int c;
  ULONG off;
  if (!DecodeDma(reg, &c, &off)) return false;
  Channel& ch = channels_[c];
  switch (off) {
    case kDmaControl:
      SetBits("DMA control", &ch.control, v, laneMask, kDmaControlWritable, 0);
      if (ch.running && !(ch.control & kDmaControlEnable)) ch.running = false;
      return true;
    case kDmaStatus: {
      if (laneMask != kAllLanes) return false;
      ULONG unknown = v & ~kDmaStatusKnown;
      if (unknown) {
        VerifierFail("USB3380: DMA status write sets bits " + Hex(unknown) + " that have no meaning there");
        return true;
      }
      ch.status &= ~(v & kDmaStatusLatches);
      if (v & kDmaAbort) {
        ch.running = false;
        ch.status |= kDmaStatusAborted;
      }
      if (v & kDmaStart) Start(c);
      return true;
    }
    case kDmaDescriptor:
      if (laneMask != kAllLanes) return false;
      if (ch.running) {
        VerifierFail("USB3380: DMA channel " + std::to_string(c) + " descriptor pointer written while its chain runs");
        return true;
      }
      ch.descriptorAddress = v;
      return true;
    default: return false;  // count and address are read-only
  }
}

void Usb3380Dma::StopAll() {
  for (Channel& ch : channels_) ch.running = false;
}

bool Usb3380Dma::FinishedWithInterrupt(int k) const {
  const Channel& ch = channels_[k];
  return (ch.status & kDmaStatusDone) && ch.interruptOnDone;
}

bool Usb3380Dma::FinishedWithInterrupt(int k, bool in) const { return FinishedWithInterrupt(k) && channels_[k].in == in; }

size_t Usb3380Dma::OutChainBytesLeft(int k) const {
  const Channel& ch = channels_[k];
  return ch.running && !ch.in ? ch.chainLeft : 0;
}

// ---------------------------------------------------------------------------------------------
// Chains

void Usb3380Dma::Fail(Channel& ch, const char* what) {
  VerifierFail(std::string("USB3380: DMA ") + what);
  ch.running = false;
  ch.status |= kDmaStatusError | kDmaStatusDone;
  ch.interruptOnDone = true;
}

bool Usb3380Dma::LoadDescriptor(Channel& ch, ULONG address) {
  ULONG d[kDescriptorDwords];
  ch.descriptorAddress = address;
  ch.count = ch.moved = ch.address = 0;
  if (memory_ == nullptr || !memory_->ReadBus(address, d, sizeof d)) {
    Fail(ch, ("descriptor at bus address " + Hex(address) + " is not mapped").c_str());
    return false;
  }
  if (!(d[kDescControlDword] & kDescValid)) {
    Fail(ch, ("descriptor at bus address " + Hex(address) + " is not marked valid").c_str());
    return false;
  }
  ch.count = d[kDescControlDword] & kDescCountMask;
  ch.flags = d[kDescControlDword] & ~kDescCountMask;
  ch.address = d[kDescAddressDword];
  ch.next = d[kDescNextDword];
  return true;
}

void Usb3380Dma::Start(int c) {
  Channel& ch = channels_[c];
  if (ch.running) {
    VerifierFail("USB3380: DMA channel " + std::to_string(c) + " started while its chain runs");
    return;
  }
  constexpr ULONG kStartable = kDmaControlEnable | kDmaControlDescriptorMode;
  if ((ch.control & kStartable) != kStartable) {
    VerifierFail("USB3380: DMA channel " + std::to_string(c) + " started without enable and descriptor mode in " +
                 Hex(ch.control));
    return;
  }
  ch.interruptOnDone = false;
  if (!LoadDescriptor(ch, ch.descriptorAddress)) return;
  ch.in = (ch.flags & kDescIn) != 0;
  if (!endpoints_.Serves(c, ch.in)) {
    Fail(ch, ("chain started for a disabled direction of endpoint " + std::to_string(c)).c_str());
    return;
  }
  ch.running = true;
  ch.chainLeft = ChainBytes(ch);
  // An OUT chain is room for the host's packets.
  if (!ch.in) endpoints_.NoteReady(c, false);
  Pump(c);
}

// The bytes of the descriptors from the current one to the end of the chain, as far as they can be
// read and are valid (the chain itself fails where they are not).
size_t Usb3380Dma::ChainBytes(const Channel& ch) const {
  size_t bytes = ch.count;
  ULONG flags = ch.flags, next = ch.next;
  for (int i = 0; i < kMaxZeroDescriptors && !(flags & kDescEndOfChain); ++i) {
    ULONG d[kDescriptorDwords];
    if (!memory_->ReadBus(next, d, sizeof d) || !(d[kDescControlDword] & kDescValid)) break;
    bytes += d[kDescControlDword] & kDescCountMask;
    flags = d[kDescControlDword] & ~kDescCountMask;
    next = d[kDescNextDword];
  }
  return bytes;
}

bool Usb3380Dma::AdvanceDescriptor(Channel& ch) {
  bool in = ch.in;
  if (!LoadDescriptor(ch, ch.next)) return false;
  if (((ch.flags & kDescIn) != 0) != in) {
    Fail(ch, "chain mixes IN and OUT descriptors");
    return false;
  }
  return true;
}

void Usb3380Dma::FinishChain(Channel& ch, bool shortEnd, int k) {
  ch.running = false;
  ch.status |= kDmaStatusDone;
  ch.interruptOnDone = shortEnd || (ch.flags & kDescInterrupt);
  if (shortEnd) endpoints_[k].out.status |= kEpDmaShortEnd;
}

void Usb3380Dma::Pump(int k) {
  Channel& ch = channels_[k];
  if (!ch.running) return;
  if (ch.in) return PumpIn(ch, k);
  size_t roomBefore = endpoints_[k].out.fifo.Room();
  PumpOut(ch, k);
  endpoints_.NoteOutFifoRoom(k, roomBefore);
}

void Usb3380Dma::PumpOut(Channel& ch, int k) {
  EndpointFifo& fifo = endpoints_[k].out.fifo;
  int emptyDescriptors = 0;
  while (ch.running) {
    if (fifo.EndAtFront()) {  // the short packet ended (or a zero-length one came): the transfer ends
      fifo.DropEndAtFront();
      return FinishChain(ch, true, k);
    }
    if (ch.moved == ch.count) {
      if (ch.flags & kDescEndOfChain) return FinishChain(ch, false, k);
      if (++emptyDescriptors > kMaxZeroDescriptors) return Fail(ch, "chain loops without moving data");
      if (!AdvanceDescriptor(ch)) return;
      continue;
    }
    size_t n = std::min<size_t>(ch.count - ch.moved, fifo.BytesBeforeEnd());
    if (n == 0) return;  // wait for the host
    emptyDescriptors = 0;
    bool written = memory_->WriteBus(ch.address + ch.moved, fifo.Front(), n);
    fifo.Take(nullptr, n);
    if (!written) return Fail(ch, ("data address " + Hex(ch.address + ch.moved) + " is not mapped").c_str());
    ch.moved += static_cast<ULONG>(n);
    ch.chainLeft -= std::min(ch.chainLeft, n);
  }
}

size_t Usb3380Dma::TakeOutPackets(int k, const UCHAR* data, size_t length, size_t maxPacket) {
  Channel& ch = channels_[k];
  if (!ch.running || ch.in || maxPacket == 0 || !endpoints_[k].out.fifo.Empty()) return 0;
  size_t take = std::min(length, ch.chainLeft) / maxPacket * maxPacket;
  // A short packet at the end goes with the full ones when the chain has room for it too.
  if (length - take < maxPacket && length <= ch.chainLeft) take = length;
  for (size_t done = 0; ch.running && done < take;) {
    if (ch.moved == ch.count) {
      // chainLeft counts valid descriptors only: one follows.
      if (!AdvanceDescriptor(ch)) return take;
      continue;
    }
    size_t n = std::min<size_t>(ch.count - ch.moved, take - done);
    bool written = memory_->WriteBus(ch.address + ch.moved, data + done, n);
    done += n;
    if (!written) {
      Fail(ch, ("data address " + Hex(ch.address + ch.moved) + " is not mapped").c_str());
      return take;
    }
    ch.moved += static_cast<ULONG>(n);
    ch.chainLeft -= std::min(ch.chainLeft, n);
  }
  if (ch.running && take % maxPacket != 0) FinishChain(ch, true, k);
  return take;
}

size_t Usb3380Dma::TakeInPackets(int k, UCHAR* buffer, size_t capacity, size_t maxPacket) {
  Channel& ch = channels_[k];
  if (!ch.running || !ch.in || maxPacket == 0 || !endpoints_[k].in.fifo.Empty()) return 0;
  const size_t wanted = std::min(capacity, ch.chainLeft) / maxPacket * maxPacket;
  size_t done = 0;
  while (ch.running && done < wanted) {
    if (ch.moved == ch.count) {
      // chainLeft counts valid descriptors only: one follows.
      if (!AdvanceDescriptor(ch)) break;
      continue;
    }
    size_t n = std::min<size_t>(ch.count - ch.moved, wanted - done);
    if (!memory_->ReadBus(ch.address + ch.moved, buffer + done, n)) {
      Fail(ch, ("data address " + Hex(ch.address + ch.moved) + " is not mapped").c_str());
      break;
    }
    done += n;
    ch.moved += static_cast<ULONG>(n);
    ch.chainLeft -= std::min(ch.chainLeft, n);
  }
  // A chain that failed midway gave whole packets only.
  return done / maxPacket * maxPacket;
}

void Usb3380Dma::PumpIn(Channel& ch, int k) {
  EndpointFifo& fifo = endpoints_[k].in.fifo;
  int emptyDescriptors = 0;
  bool added = false;
  while (ch.running) {
    if (ch.moved == ch.count) {
      if (ch.flags & kDescEndOfChain) {
        if (ch.flags & kDescEndShort) fifo.EndShortPacket();
        FinishChain(ch, false, k);
        added = true;
        break;
      }
      if (++emptyDescriptors > kMaxZeroDescriptors) return Fail(ch, "chain loops without moving data");
      if (!AdvanceDescriptor(ch)) return;
      continue;
    }
    size_t n = std::min<size_t>(ch.count - ch.moved, fifo.Room());
    if (n == 0) break;  // wait for the host to take packets
    emptyDescriptors = 0;
    if (!memory_->ReadBus(ch.address + ch.moved, fifo.TailSpace(n), n))
      return Fail(ch, ("data address " + Hex(ch.address + ch.moved) + " is not mapped").c_str());
    fifo.CommitTail(n);
    ch.moved += static_cast<ULONG>(n);
    ch.chainLeft -= std::min(ch.chainLeft, n);
    added = true;
  }
  if (added) endpoints_.NoteReady(k, true);
}

}  // namespace platform::hw
