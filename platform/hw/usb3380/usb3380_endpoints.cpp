#include "usb3380_endpoints.h"

#include <cstring>
#include <string>

#include "../../base/verifier.h"
#include "../usb/usb_descriptors.h"
#include "usb3380_dma.h"
#include "usb3380_register_bits.h"

namespace platform::hw {

using namespace usb3380;

namespace {

// Endpoint 0's max packet size: fixed by the speed.
constexpr size_t kEp0MaxPacket = 64;
constexpr size_t kEp0MaxPacketSuperSpeed = 512;

size_t CapacityForCode(ULONG code) {
  if (code < kFifoCodeTwoLargePackets) return 2 * (kFifoSmallestPacket << code);
  return code == kFifoCodeTwoLargePackets ? 2 * kFifoLargePacket : kFifoBurstBytes;
}

int SpeedSlot(UsbSpeed speed) {
  switch (speed) {
    case UsbSpeed::kFull: return kSpeedSlotFull;
    case UsbSpeed::kSuper: return kSpeedSlotSuper;
    default: return kSpeedSlotHigh;
  }
}

constexpr int kMaxPacketSlotsPerSide = (kEndpointCount - 1) * kSpeedSlots;

size_t MaxPacketSlot(bool inSide, int k, int speedSlot) {
  return (inSide ? kMaxPacketSlotsPerSide : 0) + (k - 1) * kSpeedSlots + speedSlot;
}

bool MaxPacketIndex(ULONG index, size_t* slot) {
  if (index < kIndexMaxPacketOut || index >= kIndexMaxPacketEnd || (index & kIndexMaxPacketSlotMask) >= kSpeedSlots)
    return false;
  bool in = index >= kIndexMaxPacketIn;
  ULONG rel = index - (in ? kIndexMaxPacketIn : kIndexMaxPacketOut);
  *slot = MaxPacketSlot(in, static_cast<int>(rel / kIndexMaxPacketEndpointStride) + 1,
                        static_cast<int>(rel & kIndexMaxPacketSlotMask));
  return true;
}

// Endpoint k's block holding `reg`: its base block (OUT side and configuration) or, for endpoints
// 1-4, its IN side; `off` is the register inside it.
bool DecodeEndpoint(ULONG reg, int* k, bool* inSide, ULONG* off) {
  ULONG rel = reg - kEndpointBase;
  if (rel < kEndpointBlocksSize) {
    *k = static_cast<int>(rel / kEndpointStride);
    *inSide = false;
    *off = rel % kEndpointStride;
  } else if (rel >= kInSideOffset + kEndpointStride && rel < kInSideOffset + kEndpointBlocksSize) {
    *k = static_cast<int>((rel - kInSideOffset) / kEndpointStride);
    *inSide = true;
    *off = (rel - kInSideOffset) % kEndpointStride;
    if (*off == kEpConfig) return false;
  } else {
    return false;
  }
  return *off <= kEpData;
}

bool FifoRegisterEndpoint(ULONG reg, int* k) {
  if (reg < kFifoBase + kEndpointStride || reg > kFifoBase + (kEndpointCount - 1) * kEndpointStride ||
      reg % kEndpointStride != 0)
    return false;
  *k = static_cast<int>((reg - kFifoBase) / kEndpointStride);
  return true;
}

}  // namespace

Usb3380Endpoints::Usb3380Endpoints(const UsbBusState& bus, bool legacyLayout, PendingPortCalls& calls, Usb3380Dma& dma)
    : bus_(bus), legacy_(legacyLayout), calls_(calls), dma_(dma) {
  for (int k = 1; k < kEndpointCount; ++k) endpoints_[k].fifoRegister = kFifoCodeTwoLargePackets;
  SizeFifos();
}

// ---------------------------------------------------------------------------------------------
// Sizes

size_t Usb3380Endpoints::MaxPacket(int k, bool inSide) const {
  if (k == 0) return bus_.speed == UsbSpeed::kSuper ? kEp0MaxPacketSuperSpeed : kEp0MaxPacket;
  bool inRegisters = inSide && !legacy_;  // the legacy layout has one set per endpoint
  return maxPacket_[MaxPacketSlot(inRegisters, k, SpeedSlot(bus_.speed))];
}

size_t Usb3380Endpoints::FifoCapacity(int k, bool inSide) const {
  if (k == 0) return 2 * MaxPacket(0, inSide);
  ULONG half = inSide ? endpoints_[k].fifoRegister >> kFifoInShift : endpoints_[k].fifoRegister;
  return CapacityForCode(half & kFifoSizeCode);
}

bool Usb3380Endpoints::MaxPacketKnown(int k, bool inSide, size_t* maxPacket) const {
  *maxPacket = MaxPacket(k, inSide);
  if (*maxPacket == 0) {
    VerifierFail("USB3380: endpoint " + std::to_string(k) + (inSide ? " IN" : " OUT") +
                 " has no max packet size for the current speed");
    return false;
  }
  if (FifoCapacity(k, inSide) < *maxPacket) {
    VerifierFail("USB3380: endpoint " + std::to_string(k) + (inSide ? " IN" : " OUT") +
                 " FIFO is smaller than one packet");
    return false;
  }
  return true;
}

void Usb3380Endpoints::SizeFifos() {
  for (int k = 0; k < kEndpointCount; ++k) {
    endpoints_[k].out.fifo.SetCapacity(FifoCapacity(k, false));
    endpoints_[k].in.fifo.SetCapacity(FifoCapacity(k, true));
  }
}

bool Usb3380Endpoints::ReadMaxPacketSize(ULONG index, ULONG* value) const {
  size_t slot;
  if (!MaxPacketIndex(index, &slot)) return false;
  *value = maxPacket_[slot];
  return true;
}

bool Usb3380Endpoints::WriteMaxPacketSize(ULONG index, ULONG value) {
  size_t slot;
  if (!MaxPacketIndex(index, &slot)) return false;
  if (value & ~kMaxPacketSizeMask) {
    VerifierFail("USB3380: max packet size " + Hex(value) + " written to indexed register " + Hex(index));
    return true;
  }
  maxPacket_[slot] = value;
  return true;
}

bool Usb3380Endpoints::ReadFifoRegister(ULONG reg, ULONG* value) const {
  int k;
  if (!FifoRegisterEndpoint(reg, &k)) return false;
  *value = endpoints_[k].fifoRegister;
  return true;
}

bool Usb3380Endpoints::WriteFifoRegister(ULONG reg, ULONG value, ULONG laneMask) {
  int k;
  if (!FifoRegisterEndpoint(reg, &k)) return false;
  ULONG merged = (endpoints_[k].fifoRegister & ~laneMask) | (value & laneMask);
  if ((merged & kFifoSizeCode) == kFifoCodeRefused || ((merged >> kFifoInShift) & kFifoSizeCode) == kFifoCodeRefused) {
    VerifierFail("USB3380: FIFO register of endpoint " + std::to_string(k) + " given size code 7");
    return true;
  }
  endpoints_[k].fifoRegister = merged;
  endpoints_[k].out.fifo.SetCapacity(FifoCapacity(k, false));
  endpoints_[k].in.fifo.SetCapacity(FifoCapacity(k, true));
  return true;
}

void Usb3380Endpoints::FlushFifos() {
  for (Endpoint& ep : endpoints_) ep.out.fifo.Flush(), ep.in.fifo.Flush();
}

void Usb3380Endpoints::ResetUsbSide() {
  for (Endpoint& ep : endpoints_) {
    ep.out.fifo.Flush();
    ep.in.fifo.Flush();
    ep.out.Clear(kFeatureNakOut);
    ep.in.Clear(kFeatureNakOut);
    ep.byteCountArmed = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Directions and addresses

bool Usb3380Endpoints::DirectionIn(int k, bool inSide) const {
  return legacy_ ? (endpoints_[k].config & kCfgDirectionIn) != 0 : inSide;
}

bool Usb3380Endpoints::Serves(int k, bool in) const {
  ULONG cfg = endpoints_[k].config;
  return legacy_ ? (cfg & kCfgOutEnable) && ((cfg & kCfgDirectionIn) != 0) == in
                 : (cfg & (in ? kCfgInEnable : kCfgOutEnable)) != 0;
}

int Usb3380Endpoints::Find(UCHAR number, bool in) const {
  for (int k = 1; k < kEndpointCount; ++k)
    if ((endpoints_[k].config & kCfgNumberMask) == number && Serves(k, in)) return k;
  return -1;
}

UCHAR Usb3380Endpoints::Address(int k, bool in) const {
  UCHAR number = k == 0 ? 0 : static_cast<UCHAR>(endpoints_[k].config & kCfgNumberMask);
  return static_cast<UCHAR>(number | (in ? USB_ENDPOINT_DIRECTION_MASK : 0));
}

void Usb3380Endpoints::NoteReady(int k, bool in) { calls_.EndpointReady(Address(k, in)); }

void Usb3380Endpoints::NoteOutFifoRoom(int k, size_t roomBefore) {
  size_t maxPacket = MaxPacket(k, false);
  if (roomBefore < maxPacket && endpoints_[k].out.fifo.Room() >= maxPacket) NoteReady(k, false);
}

// ---------------------------------------------------------------------------------------------
// Status

ULONG Usb3380Endpoints::SideStatus(int k, bool inSide) const {
  const Endpoint& ep = endpoints_[k];
  const EndpointSide& side = inSide ? ep.in : ep.out;
  ULONG v = side.status;
  bool dataIn = k == 0 ? bus_.controlDataIn : DirectionIn(k, inSide);
  bool empty = dataIn ? ep.in.fifo.Empty() : ep.out.fifo.Bytes() == 0;
  if (empty) v |= kEpFifoEmpty;
  if (k > 0 && !legacy_ && dma_.FinishedWithInterrupt(k, inSide)) v |= kEpDmaDone;
  return v;
}

bool Usb3380Endpoints::Interrupting(int k, bool inSide) const {
  const EndpointSide& side = inSide ? endpoints_[k].in : endpoints_[k].out;
  return (SideStatus(k, inSide) & side.irqEnable) != 0;
}

ULONG Usb3380Endpoints::Available(int k, bool inSide) const {
  const Endpoint& ep = endpoints_[k];
  bool dataIn = k == 0 ? bus_.controlDataIn : DirectionIn(k, inSide);
  return static_cast<ULONG>(dataIn ? ep.in.fifo.Room() : ep.out.fifo.Bytes());
}

// ---------------------------------------------------------------------------------------------
// Register blocks

bool Usb3380Endpoints::ReadRegister(ULONG reg, int width, ULONG* v) {
  int k;
  bool inSide;
  ULONG off;
  if (!DecodeEndpoint(reg, &k, &inSide, &off)) return false;
  if (off == kEpData && width != 4) {
    VerifierFail("USB3380: data register " + Hex(reg) + " read with " + std::to_string(width) + " bytes");
    *v = 0;
    return true;
  }
  if (inSide && legacy_) return false;  // no IN side to read in the legacy layout
  EndpointSide& side = RegisterSide(k, inSide);
  switch (off) {
    case kEpConfig: *v = endpoints_[k].config; return true;
    case kEpResponse: *v = side.features; return true;
    case kEpIrqEnable: *v = side.irqEnable; return true;
    case kEpStatus: *v = SideStatus(k, inSide); return true;
    case kEpAvailable: *v = Available(k, inSide); return true;
    case kEpData: *v = ReadData(k, inSide); return true;
    default: return false;
  }
}

bool Usb3380Endpoints::WriteRegister(ULONG reg, ULONG v, ULONG laneMask, int width) {
  int k;
  bool inSide;
  ULONG off;
  if (!DecodeEndpoint(reg, &k, &inSide, &off)) return false;
  if (inSide && legacy_) return LegacyInSideWrite(k, off, v, laneMask);
  Endpoint& ep = endpoints_[k];
  EndpointSide& side = RegisterSide(k, inSide);
  switch (off) {
    case kEpConfig:
      SetBits("endpoint configuration", &ep.config, v, laneMask, k == 0 ? kEp0ConfigWritable : kEpConfigWritable, 0);
      if (width < 4 && (laneMask & kCfgByteCount)) ep.byteCountArmed = true;
      return true;
    case kEpResponse:
      if (laneMask != kAllLanes) return false;
      WriteResponse(k, inSide, v);
      return true;
    case kEpIrqEnable: SetBits("endpoint interrupt enable", &side.irqEnable, v, laneMask, kEpIrqEnableWritable, 0);
      return true;
    case kEpStatus:
      if (laneMask != kAllLanes) return false;
      WriteSideStatus(k, inSide, v);
      return true;
    case kEpData:
      if (width != 4) {
        VerifierFail("USB3380: data register " + Hex(reg) + " written with " + std::to_string(width) + " bytes");
        return true;
      }
      WriteData(k, inSide, v);
      return true;
    default: return false;  // the available count is read-only
  }
}

// The legacy layout has no IN-side registers; the endpoint reset, which serves both layouts,
// still clears their interrupt enable and status there. Those two writes are kept without effect.
bool Usb3380Endpoints::LegacyInSideWrite(int k, ULONG off, ULONG value, ULONG laneMask) {
  EndpointSide& unused = endpoints_[k].in;
  if (off == kEpIrqEnable)
    return SetBits("legacy-layout IN-side interrupt enable", &unused.irqEnable, value, laneMask, kEpIrqEnableWritable, 0);
  if (off == kEpStatus && laneMask == kAllLanes && (value & ~kEpStatusLatches) == 0) return true;
  return false;
}

void Usb3380Endpoints::WriteResponse(int k, bool inSide, ULONG v) {
  ULONG clear = v & kResponseFeatures, set = (v >> kResponseSetShift) & kResponseFeatures;
  if ((v & kResponseUnused) || ((clear | set) & ~kKnownFeatures) || (clear & set)) {
    VerifierFail("USB3380: endpoint response write " + Hex(v) + " names a feature the chip does not have");
    return;
  }
  EndpointSide& side = RegisterSide(k, inSide);
  ULONG before = side.features;
  side.features = (side.features & ~clear) | set;
  // A halt that comes or goes, a NAK or a status hold that ends: the host's waiting transaction
  // now gets a different answer.
  ULONG changed = (before & ~side.features & (FeatureBit(kFeatureNakOut) | FeatureBit(kFeatureStatusHold))) |
                  ((before ^ side.features) & FeatureBit(kFeatureHalt));
  if (changed) {
    if (k == 0) {
      NoteReady(0, false);
      NoteReady(0, true);
    } else {
      NoteReady(k, DirectionIn(k, inSide));
    }
  }
}

void Usb3380Endpoints::WriteSideStatus(int k, bool inSide, ULONG v) {
  if (v & ~kEpStatusKnown) {
    VerifierFail("USB3380: endpoint status write " + Hex(v) + " sets bits that have no meaning there");
    return;
  }
  Endpoint& ep = endpoints_[k];
  bool in = k == 0 || DirectionIn(k, inSide);  // endpoint 0's commands reach both FIFOs
  bool out = k == 0 || !DirectionIn(k, inSide);
  if ((v & kEpEndPacket) && !in) {
    VerifierFail("USB3380: ending a packet in the OUT FIFO of endpoint " + std::to_string(k));
    return;
  }
  EndpointSide& side = RegisterSide(k, inSide);
  EndpointFifo& outFifo = ep.out.fifo;
  if (v & kEpFlush) {
    if (out) outFifo.Flush();
    if (in) ep.in.fifo.Flush();
  }
  side.status &= ~(v & kEpStatusLatches);
  if (out) {
    if ((v & kEpShortReceived) && outFifo.Bytes() == 0) outFifo.DropEndAtFront();
    if ((v & (kEpShortSent | kEpShortReceived)) && !outFifo.HasEnd() && side.Has(kFeatureNakOut)) {
      side.Clear(kFeatureNakOut);
      NoteReady(k, false);
    }
  }
  if (v & kEpEndPacket) EndInPacket(k);
  if ((v & kEpFlush) && k > 0) dma_.Pump(k);
}

void Usb3380Endpoints::EndInPacket(int k) {
  endpoints_[k].in.fifo.EndShortPacket();
  NoteReady(k, true);
}

void Usb3380Endpoints::WriteData(int k, bool inSide, ULONG v) {
  if (k != 0 && !DirectionIn(k, inSide)) {
    VerifierFail("USB3380: write to the data register of endpoint " + std::to_string(k) + "'s OUT side");
    return;
  }
  Endpoint& ep = endpoints_[k];
  EndpointFifo& fifo = ep.in.fifo;
  size_t n = 4;
  if (ep.byteCountArmed) {
    n = (ep.config & kCfgByteCount) >> kCfgByteCountShift;
    if (n > 4) {
      VerifierFail("USB3380: byte count " + std::to_string(n) + " for a 4-byte data register");
      return;
    }
  }
  if (fifo.Room() < n) {
    VerifierFail("USB3380: data written to the full IN FIFO of endpoint " + std::to_string(k) + " (lost)");
    return;
  }
  UCHAR bytes[4];
  std::memcpy(bytes, &v, 4);
  fifo.Append(bytes, n);
  size_t maxPacket = MaxPacket(k, true);
  if (ep.byteCountArmed) {
    ep.byteCountArmed = false;
    EndInPacket(k);
  } else if (maxPacket != 0 && fifo.NextPacketLength(maxPacket) >= 0) {
    NoteReady(k, true);
  }
}

ULONG Usb3380Endpoints::ReadData(int k, bool inSide) {
  if (k != 0 && DirectionIn(k, inSide)) {
    VerifierFail("USB3380: read of the data register of endpoint " + std::to_string(k) + "'s IN side");
    return 0;
  }
  EndpointFifo& fifo = endpoints_[k].out.fifo;
  if (fifo.Bytes() == 0) {
    VerifierFail("USB3380: read of endpoint " + std::to_string(k) + "'s data register with an empty FIFO");
    return 0;
  }
  size_t roomBefore = fifo.Room();
  UCHAR bytes[4] = {};
  fifo.Take(bytes, 4);
  ULONG v;
  std::memcpy(&v, bytes, 4);
  NoteOutFifoRoom(k, roomBefore);
  return v;
}

}  // namespace platform::hw
