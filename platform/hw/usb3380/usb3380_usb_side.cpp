#include "usb3380_usb_side.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "../../base/verifier.h"
#include "../usb/usb_descriptors.h"
#include "usb3380_dma.h"
#include "usb3380_register_bits.h"
#include "usb3380_register_file.h"

namespace platform::hw {

using namespace usb3380;

namespace {

// bmRequestType: bit 7 the data stage's direction, bits 5-6 the type, bits 0-4 the recipient.
constexpr UCHAR kRequestDeviceToHost = BMREQUEST_DEVICE_TO_HOST << 7;
constexpr UCHAR kStandardDeviceRequestOut = (BMREQUEST_HOST_TO_DEVICE << 7) | (BMREQUEST_STANDARD << 5) | BMREQUEST_TO_DEVICE;

UCHAR EndpointNumber(UCHAR endpointAddress) { return endpointAddress & USB_ENDPOINT_ADDRESS_MASK; }
bool IsIn(UCHAR endpointAddress) { return USB_ENDPOINT_DIRECTION_IN(endpointAddress) != 0; }

// Takes the host's run of packets into an OUT FIFO as far as it has room and the endpoint does not
// NAK; a short packet ends the run (and, in NAK-OUT mode, makes the endpoint NAK what follows).
// `straight` may take packets from the front of what is left past the FIFO (a DMA chain writing
// them to memory while the FIFO is empty: the FIFO would have passed them on whole) and answers the
// bytes it took; `drain` runs after each packet or run of them (a DMA chain may empty the FIFO for
// the next).
UsbOutResult AcceptPackets(EndpointSide& side, size_t maxPacket, const UCHAR* data, size_t length,
                           const std::function<size_t(const UCHAR*, size_t)>& straight,
                           const std::function<void()>& drain) {
  size_t offset = 0;
  bool took = false;
  bool done = false;
  while (!done) {
    if (side.Has(kFeatureNakOut)) break;
    size_t past = straight(data + offset, length - offset);
    size_t piece = past != 0 ? past : std::min(maxPacket, length - offset);
    if (past == 0 && side.fifo.Room() < piece) break;
    if (past == 0) side.fifo.Append(data + offset, piece);
    side.status |= kEpPacketReceived;
    offset += piece;
    took = true;
    // A run taken past the FIFO ends in a short packet when it is not whole packets.
    bool shortPacket = past != 0 ? past % maxPacket != 0 : piece < maxPacket;
    if (shortPacket) {
      if (past == 0) side.fifo.EndShortPacket();
      side.status |= kEpShortReceived;
      if (side.Has(kFeatureNakOutMode)) side.Set(kFeatureNakOut);
      done = true;
    } else if (offset == length) {
      done = true;
    }
    drain();
  }
  bool all = offset == length && (took || length > 0);
  return {all ? UsbHandshake::kAck : UsbHandshake::kNak, offset};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Registers

bool Usb3380UsbSide::ReadRegister(ULONG reg, ULONG* v) const {
  switch (reg) {
    case kStdResponse: *v = stdResponse_; return true;
    case kUsbControl: *v = usbControl_ | (vbus_ ? kUsbControlVbus : 0); return true;
    case kUsbStatus:
      *v = (endpoints_.Legacy() ? 0 : kUsbStatusEnhanced) | (bus_.speed == UsbSpeed::kFull ? kUsbStatusFullSpeed : 0) |
           (bus_.speed == UsbSpeed::kHigh ? kUsbStatusHighSpeed : 0) |
           (bus_.speed == UsbSpeed::kSuper ? kUsbStatusSuperSpeed : 0);
      return true;
    case kSetup0123: *v = setup0123_; return true;
    case kSetup4567: *v = setup4567_; return true;
    case kDeviceAddress: *v = deviceAddress_; return true;
    case kLinkState: *v = (OnBus() && bus_.speed == UsbSpeed::kSuper) ? kLinkStateUp << kLinkStateShift : 0; return true;
    default: return false;
  }
}

bool Usb3380UsbSide::WriteRegister(ULONG reg, ULONG v, ULONG laneMask) {
  switch (reg) {
    case kStdResponse: SetBits("standard-response control", &stdResponse_, v, laneMask, kStdResponseTestMode, 0);
      return true;
    case kUsbControl: {
      bool wasDetect = usbControl_ & kUsbControlDetectEnable;
      SetBits("USB control", &usbControl_, v, laneMask,
              kUsbControlRemoteWakeEnable | kUsbControlDetectEnable | kUsbControlRootPortWake, kUsbControlVbus);
      if (wasDetect && !(usbControl_ & kUsbControlDetectEnable)) LeaveBus();  // the pull-up is gone
      NotePresence();
      return true;
    }
    case kUsbStatus: {
      ULONG command = 0;
      if (SetBits("USB status", &command, v, laneMask, kUsbStatusResumeSignal, kUsbStatusReadOnly) &&
          (command & kUsbStatusResumeSignal) && suspended_ && (usbControl_ & kUsbControlRemoteWakeEnable))
        calls_.RemoteWakeup();
      return true;
    }
    case kDeviceAddress: SetBits("device address", &deviceAddress_, v, laneMask, kDeviceAddressMask, kDeviceAddressIgnored);
      return true;
    default: return false;
  }
}

ULONG Usb3380UsbSide::Status1() const { return status1Latches_ | (suspended_ ? kStatus1SuspendRequest : 0); }

void Usb3380UsbSide::AcknowledgeStatus1(ULONG bits) {
  status1Latches_ &= ~bits;
  if (hostWaitingStatus_) status1Latches_ |= kStatus1ControlStatus;  // the host is still retrying
}

// ---------------------------------------------------------------------------------------------
// The bus

bool Usb3380UsbSide::OnBus() const { return PullUp() && bus_.speed != UsbSpeed::kNone; }

void Usb3380UsbSide::LeaveBus() {
  bus_.speed = UsbSpeed::kNone;
  suspended_ = false;
  phase_ = ControlPhase::kIdle;
  hostWaitingStatus_ = false;
}

void Usb3380UsbSide::NotePresence() {
  bool present = PullUp();
  if (present != presenceSignalled_) {
    presenceSignalled_ = present;
    calls_.PresenceChanged(present);
  }
}

bool Usb3380UsbSide::VbusChanged(bool present) {
  if (present == vbus_) return false;
  vbus_ = present;
  status1Latches_ |= kStatus1Vbus;
  if (!present) LeaveBus();
  NotePresence();
  return true;
}

bool Usb3380UsbSide::BusReset(UsbSpeed speed) {
  if (!PullUp() || speed == UsbSpeed::kNone) return false;
  bus_.speed = speed;
  deviceAddress_ = 0;
  if (suspended_) {
    suspended_ = false;
    status1Latches_ |= kStatus1SuspendChange;
  }
  status1Latches_ |= kStatus1RootPortReset;
  phase_ = ControlPhase::kIdle;
  hostWaitingStatus_ = false;
  endpoints_.SizeFifos();
  endpoints_[0].out.fifo.Flush();
  endpoints_[0].in.fifo.Flush();
  return true;
}

bool Usb3380UsbSide::Suspend() {
  if (!OnBus() || suspended_) return false;
  suspended_ = true;
  status1Latches_ |= kStatus1SuspendChange;
  return true;
}

bool Usb3380UsbSide::Resume() {
  if (!suspended_) return false;
  suspended_ = false;
  status1Latches_ |= kStatus1Resume | kStatus1SuspendChange;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Control transfers

// SET_FEATURE(TEST_MODE) to the device, which the chip answers itself when told to.
bool Usb3380UsbSide::ChipAnswers(const UCHAR (&packet)[8]) const {
  USHORT wValue = static_cast<USHORT>(packet[2] | (packet[3] << 8));
  return (stdResponse_ & kStdResponseTestMode) && packet[0] == kStandardDeviceRequestOut &&
         packet[1] == USB_REQUEST_SET_FEATURE && wValue == USB_FEATURE_TEST_MODE;
}

UsbHandshake Usb3380UsbSide::Setup(const UCHAR (&packet)[8]) {
  if (!OnBus()) return UsbHandshake::kNoResponse;
  Endpoint& ep0 = endpoints_[0];
  ep0.out.fifo.Flush();
  ep0.in.fifo.Flush();
  ep0.out.Clear(kFeatureHalt);  // a SETUP always clears endpoint 0's halt
  std::memcpy(&setup0123_, packet, 4);
  std::memcpy(&setup4567_, packet + 4, 4);
  bus_.controlDataIn = (packet[0] & kRequestDeviceToHost) != 0;
  USHORT wLength = static_cast<USHORT>(packet[6] | (packet[7] << 8));
  hostWaitingStatus_ = false;
  phase_ = wLength ? ControlPhase::kData : ControlPhase::kStatus;
  if (ChipAnswers(packet)) {
    ep0.out.Clear(kFeatureStatusHold);
  } else {
    status0Latches_ |= kStatus0Setup;
    if (ep0.out.Has(kFeatureAutoStatusHold)) ep0.out.Set(kFeatureStatusHold);
  }
  return UsbHandshake::kAck;
}

UsbHandshake Usb3380UsbSide::StatusStage() {
  EndpointSide& ep0 = endpoints_[0].out;
  if (!OnBus() || phase_ == ControlPhase::kIdle) return OnBus() ? UsbHandshake::kStall : UsbHandshake::kNoResponse;
  if (ep0.Has(kFeatureHalt)) {
    hostWaitingStatus_ = false;  // a STALL ends the transfer: the host retries no more
    return UsbHandshake::kStall;
  }
  status1Latches_ |= kStatus1ControlStatus;
  if (ep0.Has(kFeatureStatusHold)) {
    hostWaitingStatus_ = true;
    return UsbHandshake::kNak;
  }
  hostWaitingStatus_ = false;
  phase_ = ControlPhase::kIdle;
  if (!bus_.controlDataIn) ep0.status |= kEpPacketSent;  // the status stage was an IN zero-length packet
  return UsbHandshake::kAck;
}

// ---------------------------------------------------------------------------------------------
// Data transactions

UsbOutResult Usb3380UsbSide::Out(UCHAR endpointAddress, const UCHAR* data, size_t length) {
  if (IsIn(endpointAddress) || !OnBus()) return {UsbHandshake::kNoResponse, 0};
  UCHAR number = EndpointNumber(endpointAddress);
  if (number == 0) return Ep0Out(data, length);
  if (number == kRegisterEndpoint) return RegisterCommands(data, length);
  if (number > kRegisterEndpoint) {
    VerifierFail("USB3380: OUT to dedicated endpoint " + Hex(number) + ", which the model does not offer");
    return {UsbHandshake::kStall, 0};
  }
  int k = endpoints_.Find(number, false);
  if (k < 0) return {UsbHandshake::kNoResponse, 0};
  EndpointSide& side = endpoints_[k].out;
  side.status |= kEpOutToken;
  if (side.Has(kFeatureHalt)) return {UsbHandshake::kStall, 0};
  size_t maxPacket;
  if (!endpoints_.MaxPacketKnown(k, false, &maxPacket)) return {UsbHandshake::kStall, 0};
  return AcceptPackets(
      side, maxPacket, data, length,
      [this, k, maxPacket](const UCHAR* packets, size_t bytes) { return dma_.TakeOutPackets(k, packets, bytes, maxPacket); },
      [this, k] { dma_.Pump(k); });
}

UsbOutResult Usb3380UsbSide::Ep0Out(const UCHAR* data, size_t length) {
  EndpointSide& ep0 = endpoints_[0].out;
  ep0.status |= kEpOutToken;
  if (ep0.Has(kFeatureHalt) || phase_ != ControlPhase::kData || bus_.controlDataIn) return {UsbHandshake::kStall, 0};
  return AcceptPackets(
      ep0, endpoints_.MaxPacket(0, false), data, length, [](const UCHAR*, size_t) { return size_t{0}; }, [] {});
}

UsbOutResult Usb3380UsbSide::RegisterCommands(const UCHAR* data, size_t length) {
  if (length % kRegisterCommandBytes != 0) {
    VerifierFail("USB3380: register-write endpoint got " + std::to_string(length) + " bytes, not whole 8-byte commands");
    return {UsbHandshake::kStall, 0};
  }
  for (size_t at = 0; at < length; at += kRegisterCommandBytes) {
    USHORT tag, reg;
    ULONG value;
    std::memcpy(&tag, data + at, sizeof tag);
    std::memcpy(&reg, data + at + kRegisterCommandOffsetAt, sizeof reg);
    std::memcpy(&value, data + at + kRegisterCommandValueAt, sizeof value);
    if (tag != kRegisterCommandTag) {
      VerifierFail("USB3380: register-write command with tag " + Hex(tag));
      return {UsbHandshake::kStall, at};
    }
    // The USB peer reaches the endpoint registers only: interrupt, USB and DMA control (the
    // latter would let it aim the bridge's bus-master DMA) stay the local driver's.
    if (reg < kEndpointBase || reg >= kEndpointRegistersEnd || (reg & 3)) {
      VerifierFail("USB3380: register-write command for " + Hex(reg) + ", outside the endpoint registers");
      return {UsbHandshake::kStall, at};
    }
    registers_.Write(reg, 4, value);
  }
  return {UsbHandshake::kAck, length};
}

UsbInResult Usb3380UsbSide::In(UCHAR endpointAddress, UCHAR* buffer, size_t capacity) {
  if (!IsIn(endpointAddress) || !OnBus()) return {UsbHandshake::kNoResponse, 0, false};
  UCHAR number = EndpointNumber(endpointAddress);
  if (number == 0) {
    EndpointSide& ep0 = endpoints_[0].out;
    ep0.status |= kEpInToken;
    if (ep0.Has(kFeatureHalt) || phase_ != ControlPhase::kData || !bus_.controlDataIn)
      return {UsbHandshake::kStall, 0, false};
    return InFromFifo(endpoints_[0].in.fifo, endpoints_.MaxPacket(0, true), buffer, capacity, ep0, 0);
  }
  if (number >= kRegisterEndpoint) {
    VerifierFail("USB3380: IN from dedicated endpoint " + Hex(number) + ", which the model does not offer");
    return {UsbHandshake::kStall, 0, false};
  }
  int k = endpoints_.Find(number, true);
  if (k < 0) return {UsbHandshake::kNoResponse, 0, false};
  EndpointSide& side = endpoints_.Legacy() ? endpoints_[k].out : endpoints_[k].in;  // the endpoint's one register set
  side.status |= kEpInToken;
  if (side.Has(kFeatureHalt)) return {UsbHandshake::kStall, 0, false};
  size_t maxPacket;
  if (!endpoints_.MaxPacketKnown(k, true, &maxPacket)) return {UsbHandshake::kStall, 0, false};
  return InFromFifo(endpoints_[k].in.fifo, maxPacket, buffer, capacity, side, k);
}

// Whole packets up to `capacity`, stopping after a short one; a DMA chain (endpoints 1-4) refills
// the FIFO as packets leave, and while the FIFO is empty hands its full packets over directly.
UsbInResult Usb3380UsbSide::InFromFifo(EndpointFifo& fifo, size_t maxPacket, UCHAR* buffer, size_t capacity,
                                       EndpointSide& side, int dmaEndpoint) {
  size_t got = 0;
  bool shortEnd = false;
  for (;;) {
    if (dmaEndpoint) {
      size_t direct = dma_.TakeInPackets(dmaEndpoint, buffer + got, capacity - got, maxPacket);
      if (direct != 0) side.status |= kEpPacketSent;
      got += direct;
      // The FIFO is refilled once it holds no whole packet, so that it runs empty between
      // the chain's runs of packets.
      if (fifo.NextPacketLength(maxPacket) < 0) dma_.Pump(dmaEndpoint);
    }
    long long length = fifo.NextPacketLength(maxPacket);
    if (length < 0) break;
    if (got + static_cast<size_t>(length) > capacity) {
      if (got == 0) return {UsbHandshake::kBabble, 0, false};
      break;
    }
    shortEnd = fifo.TakePacket(buffer + got, static_cast<size_t>(length), maxPacket);
    got += static_cast<size_t>(length);
    side.status |= kEpPacketSent;
    if (shortEnd) {
      side.status |= kEpShortSent;
      break;
    }
  }
  if (dmaEndpoint) dma_.Pump(dmaEndpoint);
  if (got == 0 && !shortEnd) return {UsbHandshake::kNak, 0, false};
  return {UsbHandshake::kAck, got, shortEnd, maxPacket};
}

size_t Usb3380UsbSide::MaxPacketSize(UCHAR endpointAddress) const {
  bool in = IsIn(endpointAddress);
  UCHAR number = EndpointNumber(endpointAddress);
  if (number == 0) return endpoints_.MaxPacket(0, in);
  int k = endpoints_.Find(number, in);
  return k < 0 ? 0 : endpoints_.MaxPacket(k, in);
}

size_t Usb3380UsbSide::OutRoom(UCHAR endpointAddress) const {
  UCHAR number = EndpointNumber(endpointAddress);
  if (IsIn(endpointAddress) || number == 0 || number >= kRegisterEndpoint || !OnBus()) return 0;
  int k = endpoints_.Find(number, false);
  if (k < 0) return 0;
  const EndpointSide& side = endpoints_[k].out;
  if (side.Has(kFeatureHalt) || side.Has(kFeatureNakOut)) return 0;
  size_t chain = dma_.OutChainBytesLeft(k);
  size_t queued = side.fifo.Bytes();  // drained into the chain first
  return side.fifo.Room() + (chain > queued ? chain - queued : 0);
}

bool Usb3380UsbSide::Halted(UCHAR endpointAddress) const {
  bool in = IsIn(endpointAddress);
  UCHAR number = EndpointNumber(endpointAddress);
  int k = number == 0 ? -1 : endpoints_.Find(number, in);
  if (k < 0) return false;
  const EndpointSide& side = in && !endpoints_.Legacy() ? endpoints_[k].in : endpoints_[k].out;
  return side.Has(kFeatureHalt);
}

}  // namespace platform::hw
