#include "platform/hw/usb3380/usb3380.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/base/verifier.h"
#include "platform/hw/usb3380/usb3380_registers.h"

namespace platform::hw {

using namespace usb3380;

namespace {

constexpr ULONG kLinkStateUp = 0x11;
constexpr ULONG kEp0ConfigWritable = 0x00070080;
constexpr ULONG kEpConfigWritable = 0x0F07778F;
constexpr ULONG kEpIrqEnableWritable = 0x407F;
constexpr ULONG kEpStatusLatches = 0x001F007F;
constexpr ULONG kEpStatusKnown = kEpStatusLatches | kEpEndPacket | kEpFlush | kEpFifoEmpty | kEpDmaDone;
constexpr ULONG kKnownFeatures = (1u << kFeatureHalt) | (1u << kFeatureNakOutMode) | (1u << kFeatureStatusHold) |
                                 (1u << kFeatureAutoStatusHold) | (1u << kFeatureNakOut);
constexpr ULONG kOutFifoResetCode = 5;
constexpr ULONG kLinkLayerRegisters[] = {0x718, 0x748, 0x74C, 0x77C, 0x780, 0x79C, 0x1B80, 0x1BE0};
constexpr int kMaxZeroDescriptors = 4096;

std::string Hex(ULONG v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

bool Has(ULONG features, int feature) { return (features >> feature) & 1; }

size_t CapacityForCode(ULONG code) {
  if (code < 5) return 2 * (size_t{8} << code);
  return code == 5 ? 2048 : 4096;
}

int SpeedSlot(UsbSpeed speed) {
  switch (speed) {
    case UsbSpeed::kFull: return 1;
    case UsbSpeed::kSuper: return 2;
    default: return 0;
  }
}

}  // namespace

Usb3380::Usb3380(Usb3380Settings settings)
    : settings_(std::move(settings)), eeprom_(settings_.eeprom, settings_.eepromThreeByteAddress) {
  auto put16 = [this](ULONG at, USHORT v) { config_[at] = v & 0xFF; config_[at + 1] = v >> 8; };
  put16(0x00, 0x10B5);
  put16(0x02, 0x3381);
  put16(0x06, 0x0010);  // capability list present
  config_[0x08] = settings_.revision;
  config_[0x09] = 0xFE;  // USB device
  config_[0x0A] = 0x03;
  config_[0x0B] = 0x0C;
  put16(0x2C, 0x10B5);
  put16(0x2E, 0x3381);
  config_[0x34] = 0x68;
  config_[0x3D] = 1;     // INTA#
  config_[0x68] = 0x10;  // PCI Express capability, last in the list
  put16(0x6A, 0x0002);
  put16(0x7A, 0x0011);  // link status: x1 at 2.5 GT/s
  for (int k = 1; k <= 4; ++k) endpoints_[k].fifoRegister = kOutFifoResetCode;
  for (int k = 0; k <= 4; ++k) {
    endpoints_[k].out.fifo.SetCapacity(FifoCapacity(k, false));
    endpoints_[k].in.fifo.SetCapacity(FifoCapacity(k, true));
  }
}

Usb3380::~Usb3380() = default;

// ---------------------------------------------------------------------------------------------
// Configuration space

ULONG Usb3380::ConfigDword(ULONG aligned) const {
  if (aligned == 0x260) return eeprom_.ReadControl();
  if (aligned == 0x264) return eeprom_.ReadData();
  if (aligned == 0x26C) return eeprom_.ReadThirdAddressByte();
  ULONG v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | config_[aligned + i];
  return v;
}

ULONG Usb3380::ReadConfig(ULONG offset, int width) {
  std::lock_guard<std::mutex> guard(mutex_);
  if ((width != 1 && width != 2 && width != 4) || offset + width > config_.size()) {
    VerifierFail("USB3380: configuration read of " + std::to_string(width) + " bytes at " + Hex(offset));
    return 0xFFFFFFFF;
  }
  ULONG v = 0;
  for (int i = width - 1; i >= 0; --i) {
    ULONG at = offset + i;
    v = (v << 8) | ((ConfigDword(at & ~3u) >> ((at & 3) * 8)) & 0xFF);
  }
  return v;
}

void Usb3380::WriteConfig(ULONG offset, int width, ULONG value) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (width == 4 && offset == 0x260) return eeprom_.WriteControl(value);
  if (width == 4 && offset == 0x264) return eeprom_.WriteData(value);
  if (width == 4 && offset == 0x26C) return eeprom_.WriteThirdAddressByte(value);
  if (offset == 0x04 && (width == 2 || width == 4)) {  // command register; status bits not kept
    config_[0x04] = value & 0xFF;
    config_[0x05] = (value >> 8) & 0xFF;
    return;
  }
  if (offset == 0x10 && width == 4) {  // BAR 0: the address the HAL assigns
    ULONG bar = value & ~(kBar0Size - 1);
    for (int i = 0; i < 4; ++i) config_[0x10 + i] = (bar >> (8 * i)) & 0xFF;
    return;
  }
  if (offset == 0x3C && width == 1) {
    config_[0x3C] = value & 0xFF;
    return;
  }
  VerifierFail("USB3380: configuration write of " + std::to_string(width) + " bytes at " + Hex(offset) +
               " (not a register the chip lets software change)");
}

ULONG Usb3380::BarSize(int bar) const { return bar == 0 ? kBar0Size : 0; }

void Usb3380::Attach(hal::BusMemory& memory, hal::InterruptLine& line) {
  std::lock_guard<std::mutex> guard(mutex_);
  memory_ = &memory;
  line_ = &line;
}

void Usb3380::SetEepromCommandsHang(bool hang) {
  std::lock_guard<std::mutex> guard(mutex_);
  eeprom_.SetCommandsHang(hang);
}

std::vector<UCHAR> Usb3380::EepromContents() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return eeprom_.Contents();
}

// ---------------------------------------------------------------------------------------------
// Register window

ULONG Usb3380::ReadRegister(int bar, ULONG offset, int width) {
  ULONG v = 0;
  bool settled;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (bar != 0) {
      VerifierFail("USB3380: register read in BAR " + std::to_string(bar) + ", which the chip does not have");
      return 0;
    }
    v = ReadRegisterLocked(offset, width);
    settled = SettledLocked();
  }
  if (!settled) AfterChange();
  return v;
}

void Usb3380::WriteRegister(int bar, ULONG offset, int width, ULONG value) {
  bool settled;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (bar != 0) {
      VerifierFail("USB3380: register write in BAR " + std::to_string(bar) + ", which the chip does not have");
      return;
    }
    WriteRegisterLocked(offset, width, value);
    settled = SettledLocked();
  }
  if (!settled) AfterChange();
}

bool Usb3380::SettledLocked() const {
  if (readyPending_ != 0 || presencePending_ >= 0 || wakeupPending_) return false;
  bool level = LineLevel();
  std::lock_guard<std::mutex> guard(lineMutex_);
  // A signalling under way must hear of this access; otherwise the line already shows the level.
  return line_ == nullptr || (!lineSignalling_ && lineLevel_ == level);
}

static bool AccessShapeOk(ULONG offset, int width) {
  if (width != 1 && width != 2 && width != 4) return false;
  if (offset % width != 0) return false;
  return offset + width <= kBar0Size;
}

ULONG Usb3380::ReadRegisterLocked(ULONG offset, int width) {
  if (!AccessShapeOk(offset, width)) {
    VerifierFail("USB3380: register read of " + std::to_string(width) + " bytes at " + Hex(offset));
    return 0;
  }
  ULONG reg = offset & ~3u;
  ULONG v = 0;
  bool known;
  if (reg >= kEndpointBase && reg < kEndpointBase + 0x160) {
    ULONG rel = reg - kEndpointBase;
    bool data = (rel < 0xA0 && rel % kEndpointStride == kEpData) ||
                (rel >= 0xE0 && (rel - kInSideOffset) % kEndpointStride == kEpData);
    if (data && width != 4) {
      VerifierFail("USB3380: data register " + Hex(reg) + " read with " + std::to_string(width) + " bytes");
      return 0;
    }
    known = ReadEndpointRegister(reg, &v);
  } else {
    known = ReadAligned(reg, &v);
  }
  if (!known) {
    VerifierFail("USB3380: read of unknown register " + Hex(offset));
    return 0;
  }
  ULONG shift = (offset & 3) * 8;
  return width == 4 ? v : (v >> shift) & ((1u << (8 * width)) - 1);
}

void Usb3380::WriteRegisterLocked(ULONG offset, int width, ULONG value) {
  if (!AccessShapeOk(offset, width)) {
    VerifierFail("USB3380: register write of " + std::to_string(width) + " bytes at " + Hex(offset));
    return;
  }
  ULONG reg = offset & ~3u;
  ULONG shift = (offset & 3) * 8;
  ULONG laneMask = width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1) << shift;
  ULONG v = width == 4 ? value : (value << shift) & laneMask;
  bool known = (reg >= kEndpointBase && reg < kEndpointBase + 0x160) ? WriteEndpointRegister(reg, v, laneMask, width)
                                                                      : WriteAligned(reg, v, laneMask, width);
  if (!known) VerifierFail("USB3380: write of " + Hex(value) + " to unknown register " + Hex(offset));
}

bool Usb3380::SetBits(const char* name, ULONG* reg, ULONG value, ULONG laneMask, ULONG writable, ULONG readOnly) {
  ULONG unknown = value & laneMask & ~(writable | readOnly);
  if (unknown != 0) {
    VerifierFail(std::string("USB3380: write to ") + name + " sets bits " + Hex(unknown) +
                 " that have no meaning there");
    return false;
  }
  *reg = (*reg & ~(laneMask & writable)) | (value & laneMask & writable);
  return true;
}

ULONG Usb3380::Status0() const {
  ULONG v = status0Latches_;
  if (SideInterrupting(0, false)) v |= 1u;
  for (int k = 1; k <= 4; ++k) {
    if (SideInterrupting(k, false)) v |= 1u << k;
    if (!Legacy() && SideInterrupting(k, true)) v |= 1u << (16 + k);
  }
  return v;
}

ULONG Usb3380::Status1() const {
  ULONG v = status1Latches_ | (suspended_ ? kStatus1SuspendRequest : 0);
  if (Legacy())
    for (int k = 1; k <= 4; ++k)
      if ((dma_[k].status & kDmaStatusDone) && dma_[k].interruptOnDone) v |= kStatus1DmaChannel << (k - 1);
  return v;
}

bool Usb3380::LineAsserted() const {
  if (LineLevel()) return true;
  std::lock_guard<std::mutex> guard(lineMutex_);
  return lineLevel_ || lineLowering_;
}

bool Usb3380::LineLevel() const {
  if (!(irqEnable1_ & kEnable1Master)) return false;
  return (Status0() & irqEnable0_) != 0 || (Status1() & irqEnable1_ & ~kEnable1Master) != 0;
}

bool Usb3380::ReadAligned(ULONG reg, ULONG* v) {
  switch (reg) {
    case kDevInit: *v = devInit_; return true;
    case kIrqEnable0: *v = irqEnable0_; return true;
    case kIrqEnable1: *v = irqEnable1_; return true;
    case kIrqStatus0: *v = Status0() | (LineAsserted() ? kStatus0Asserted : 0); return true;
    case kIrqStatus1: *v = Status1(); return true;
    case kIndexAddress: *v = index_; return true;
    case kIndexData: return ReadIndexed(v);
    case kStdResponse: *v = stdResponse_; return true;
    case kChipId: *v = settings_.chipId; return true;
    case kUsbControl: *v = usbControl_ | (vbus_ ? kUsbControlVbus : 0); return true;
    case kUsbStatus:
      *v = (Legacy() ? 0 : kUsbStatusEnhanced) | (speed_ == UsbSpeed::kFull ? kUsbStatusFullSpeed : 0) |
           (speed_ == UsbSpeed::kHigh ? kUsbStatusHighSpeed : 0) |
           (speed_ == UsbSpeed::kSuper ? kUsbStatusSuperSpeed : 0);
      return true;
    case kTestControl: *v = testControl_; return true;
    case kSetup0123: *v = setup0123_; return true;
    case kSetup4567: *v = setup4567_; return true;
    case kDeviceAddress: *v = deviceAddress_; return true;
    case kLinkPowerEnables: *v = linkPower_; return true;
    case kIsochDelay: *v = isochDelay_; return true;
    case kProtocolEndpointControl: *v = protocolControl_; return true;
    case kLinkState: *v = (OnBus() && speed_ == UsbSpeed::kSuper) ? kLinkStateUp << 16 : 0; return true;
    case kProtocolEndpointSettings: *v = protocolSettings_; return true;
    default: break;
  }
  for (size_t i = 0; i < std::size(kLinkLayerRegisters); ++i)
    if (reg == kLinkLayerRegisters[i]) {
      *v = linkLayer_[i];
      return true;
    }
  if (reg >= kDedicatedConfigFirst && reg <= kDedicatedConfigLast && reg % 0x10 == 0) {
    *v = dedicatedConfig_[(reg - kDedicatedConfigFirst) / 0x10];
    return true;
  }
  if (reg >= kDmaBase && reg < kDmaBase + 4 * kDmaStride) return ReadDmaRegister(reg, v);
  if (reg >= kFifoBase + kEndpointStride && reg <= kFifoBase + 4 * kEndpointStride && reg % kEndpointStride == 0) {
    *v = endpoints_[(reg - kFifoBase) / kEndpointStride].fifoRegister;
    return true;
  }
  return false;
}

bool Usb3380::WriteAligned(ULONG reg, ULONG v, ULONG laneMask, int width) {
  (void)width;
  switch (reg) {
    case kDevInit: {
      ULONG unknown = v & laneMask & ~0x33u;
      if (unknown) {
        VerifierFail("USB3380: write to device init sets bits " + Hex(unknown) + " that have no meaning there");
        return true;
      }
      devInit_ = (devInit_ & ~(laneMask & 0x21)) | (v & laneMask & 0x21);
      if (v & laneMask & 0x02) {
        UsbSideReset();
      } else if (v & laneMask & 0x10) {
        for (Endpoint& ep : endpoints_) ep.out.fifo.Flush(), ep.in.fifo.Flush();
      }
      return true;
    }
    case kIrqEnable0: SetBits("PCI interrupt enables 0", &irqEnable0_, v, laneMask, 0x001E009F, 0);
      return true;
    case kIrqEnable1: SetBits("PCI interrupt enables 1", &irqEnable1_, v, laneMask, 0x80001ED6, 0);
      return true;
    case kIrqStatus0: {
      ULONG unknown = v & laneMask & ~0x001E179Fu;
      if (unknown) {
        VerifierFail("USB3380: write to interrupt status 0 sets bits " + Hex(unknown) + " that have no meaning there");
        return true;
      }
      status0Latches_ &= ~(v & laneMask & 0x780);
      return true;
    }
    case kIrqStatus1:
      status1Latches_ &= ~(v & laneMask);
      if (hostWaitingStatus_) status1Latches_ |= kStatus1ControlStatus;  // the host is still retrying
      return true;
    case kIndexAddress: index_ = (index_ & ~laneMask) | (v & laneMask); return true;
    case kIndexData: {
      ULONG old = 0;
      if (!ReadIndexed(&old)) return false;
      return WriteIndexed((old & ~laneMask) | (v & laneMask));
    }
    case kStdResponse: SetBits("standard-response control", &stdResponse_, v, laneMask, 0x10000, 0);
      return true;
    case kUsbControl: {
      bool wasDetect = usbControl_ & kUsbControlDetectEnable;
      SetBits("USB control", &usbControl_, v, laneMask,
              kUsbControlRemoteWakeEnable | kUsbControlDetectEnable | kUsbControlRootPortWake, kUsbControlVbus);
      if (wasDetect && !(usbControl_ & kUsbControlDetectEnable)) {  // the device leaves the bus
        speed_ = UsbSpeed::kNone;
        suspended_ = false;
        phase_ = ControlPhase::kIdle;
        hostWaitingStatus_ = false;
      }
      NotePresence();
      return true;
    }
    case kUsbStatus: {
      ULONG command = 0;
      if (SetBits("USB status", &command, v, laneMask, kUsbStatusResumeSignal, 0x9C0) &&
          (command & kUsbStatusResumeSignal) && suspended_ && (usbControl_ & kUsbControlRemoteWakeEnable))
        wakeupPending_ = true;
      return true;
    }
    case kTestControl: SetBits("test control", &testControl_, v, laneMask, 0x0F000000, 0);
      return true;
    case kDeviceAddress: SetBits("device address", &deviceAddress_, v, laneMask, 0x7F, 0x80);
      return true;
    case kLinkPowerEnables: SetBits("U1/U2/LTM enables", &linkPower_, v, laneMask, 0xE0, 0);
      return true;
    case kIsochDelay: SetBits("isochronous delay", &isochDelay_, v, laneMask, 0xFFFF, 0);
      return true;
    case kProtocolEndpointControl:
      // Bit 17 (data-sequence reset of the selected endpoint) acts and reads 0: a cable stream
      // has no sequence numbers to reset.
      SetBits("protocol-layer endpoint control", &protocolControl_, v & ~(1u << 17), laneMask, 0x0011001F, 0);
      return true;
    case kProtocolEndpointSettings: SetBits("protocol-layer endpoint settings", &protocolSettings_, v, laneMask, 0x40, 0);
      return true;
    default: break;
  }
  for (size_t i = 0; i < std::size(kLinkLayerRegisters); ++i) {
    if (reg == kLinkLayerRegisters[i]) {
      SetBits("link-layer register", &linkLayer_[i], v, laneMask, ~0u, 0);
      return true;
    }
  }
  if (reg >= kDedicatedConfigFirst && reg <= kDedicatedConfigLast && reg % 0x10 == 0) {
    SetBits("dedicated endpoint configuration", &dedicatedConfig_[(reg - kDedicatedConfigFirst) / 0x10], v, laneMask,
            0x400, 0);
    return true;
  }
  if (reg >= kDmaBase && reg < kDmaBase + 4 * kDmaStride) return WriteDmaRegister(reg, v, laneMask);
  if (reg >= kFifoBase + kEndpointStride && reg <= kFifoBase + 4 * kEndpointStride && reg % kEndpointStride == 0) {
    int k = static_cast<int>((reg - kFifoBase) / kEndpointStride);
    ULONG merged = (endpoints_[k].fifoRegister & ~laneMask) | (v & laneMask);
    if ((merged & 7) == 7 || ((merged >> 16) & 7) == 7) {
      VerifierFail("USB3380: FIFO register of endpoint " + std::to_string(k) + " given size code 7");
      return true;
    }
    endpoints_[k].fifoRegister = merged;
    endpoints_[k].out.fifo.SetCapacity(FifoCapacity(k, false));
    endpoints_[k].in.fifo.SetCapacity(FifoCapacity(k, true));
    return true;
  }
  return false;
}

void Usb3380::UsbSideReset() {
  for (Endpoint& ep : endpoints_) {
    ep.out.fifo.Flush();
    ep.in.fifo.Flush();
    ep.out.features &= ~(1u << kFeatureNakOut);
    ep.in.features &= ~(1u << kFeatureNakOut);
    ep.byteCountArmed = false;
  }
  for (DmaChannel& ch : dma_) ch.running = false;
}

// ---------------------------------------------------------------------------------------------
// Indexed registers

static bool MaxPacketIndex(ULONG index, size_t* slot) {
  if (index < 0x20 || index >= 0xA0 || (index & 0xF) > 2) return false;
  bool in = index >= 0x60;
  ULONG rel = index - (in ? 0x60 : 0x20);
  *slot = (in ? 12 : 0) + (rel >> 4) * 3 + (rel & 0xF);
  return true;
}

bool Usb3380::ReadIndexed(ULONG* v) {
  size_t slot;
  if (index_ == 3) {
    *v = settings_.revision;
  } else if (index_ == 11) {
    *v = scratch_;
  } else if (MaxPacketIndex(index_, &slot)) {
    *v = maxPacket_[slot];
  } else {
    VerifierFail("USB3380: indexed register " + Hex(index_) + " is unknown");
    *v = 0;
  }
  return true;
}

bool Usb3380::WriteIndexed(ULONG v) {
  size_t slot;
  if (index_ == 11) {
    scratch_ = v;
  } else if (MaxPacketIndex(index_, &slot)) {
    if (v & ~0x7FFu) {
      VerifierFail("USB3380: max packet size " + Hex(v) + " written to indexed register " + Hex(index_));
      return true;
    }
    maxPacket_[slot] = v;
  } else {
    VerifierFail("USB3380: write to indexed register " + Hex(index_) + ", which is unknown or read-only");
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Endpoints

size_t Usb3380::MaxPacket(int k, bool inSide) const {
  if (k == 0) return speed_ == UsbSpeed::kSuper ? 512 : 64;
  bool inRegisters = inSide && !Legacy();  // the legacy layout has one set per endpoint
  return maxPacket_[(inRegisters ? 12 : 0) + (k - 1) * 3 + SpeedSlot(speed_)];
}

bool Usb3380::DirectionIn(int k, bool inSide) const {
  return Legacy() ? (endpoints_[k].config & kCfgLegacyIn) != 0 : inSide;
}

size_t Usb3380::FifoCapacity(int k, bool inSide) const {
  if (k == 0) return 2 * MaxPacket(0, inSide);
  ULONG half = inSide ? endpoints_[k].fifoRegister >> 16 : endpoints_[k].fifoRegister;
  return CapacityForCode(half & 7);
}

bool Usb3380::MaxPacketKnown(int k, bool inSide, size_t* maxPacket) {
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

ULONG Usb3380::SideStatus(int k, bool inSide) const {
  const Endpoint& ep = endpoints_[k];
  const Side& side = inSide ? ep.in : ep.out;
  ULONG v = side.status;
  bool empty;
  if (k == 0)
    empty = ep0DataIn_ ? ep.in.fifo.Empty() : ep.out.fifo.Bytes() == 0;
  else
    empty = DirectionIn(k, inSide) ? ep.in.fifo.Empty() : ep.out.fifo.Bytes() == 0;
  if (empty) v |= kEpFifoEmpty;
  if (k > 0 && !Legacy()) {
    const DmaChannel& ch = dma_[k];
    if ((ch.status & kDmaStatusDone) && ch.interruptOnDone && ch.in == inSide) v |= kEpDmaDone;
  }
  return v;
}

bool Usb3380::SideInterrupting(int k, bool inSide) const {
  const Side& side = inSide ? endpoints_[k].in : endpoints_[k].out;
  return (SideStatus(k, inSide) & side.irqEnable) != 0;
}

static bool DecodeEndpoint(ULONG reg, int* k, bool* inSide, ULONG* off) {
  ULONG rel = reg - kEndpointBase;
  if (rel < 5 * kEndpointStride) {
    *k = static_cast<int>(rel / kEndpointStride);
    *inSide = false;
    *off = rel % kEndpointStride;
  } else if (rel >= kInSideOffset + kEndpointStride && rel < kInSideOffset + 5 * kEndpointStride) {
    *k = static_cast<int>((rel - kInSideOffset) / kEndpointStride);
    *inSide = true;
    *off = (rel - kInSideOffset) % kEndpointStride;
    if (*off == kEpConfig) return false;
  } else {
    return false;
  }
  return *off <= kEpData;
}

bool Usb3380::ReadEndpointRegister(ULONG reg, ULONG* v) {
  int k;
  bool inSide;
  ULONG off;
  if (!DecodeEndpoint(reg, &k, &inSide, &off)) return false;
  if (inSide && Legacy()) return false;  // no IN side to read in the legacy layout
  Endpoint& ep = endpoints_[k];
  Side& side = RegisterSide(k, inSide);
  switch (off) {
    case kEpConfig: *v = ep.config; return true;
    case kEpResponse: *v = side.features; return true;
    case kEpIrqEnable: *v = side.irqEnable; return true;
    case kEpStatus: *v = SideStatus(k, inSide); return true;
    case kEpAvailable:
      if (k == 0)
        *v = static_cast<ULONG>(ep0DataIn_ ? ep.in.fifo.Room() : ep.out.fifo.Bytes());
      else
        *v = static_cast<ULONG>(DirectionIn(k, inSide) ? ep.in.fifo.Room() : ep.out.fifo.Bytes());
      return true;
    case kEpData: *v = ReadData(k, inSide); return true;
    default: return false;
  }
}

bool Usb3380::WriteEndpointRegister(ULONG reg, ULONG v, ULONG laneMask, int width) {
  int k;
  bool inSide;
  ULONG off;
  if (!DecodeEndpoint(reg, &k, &inSide, &off)) return false;
  if (inSide && Legacy()) return LegacyInSideWrite(k, off, v, laneMask);
  Endpoint& ep = endpoints_[k];
  Side& side = RegisterSide(k, inSide);
  switch (off) {
    case kEpConfig:
      SetBits("endpoint configuration", &ep.config, v, laneMask, k == 0 ? kEp0ConfigWritable : kEpConfigWritable, 0);
      if (width < 4 && (laneMask & 0x00070000)) ep.byteCountArmed = true;
      return true;
    case kEpResponse:
      if (laneMask != 0xFFFFFFFFu) return false;
      WriteResponse(k, inSide, v);
      return true;
    case kEpIrqEnable: SetBits("endpoint interrupt enable", &side.irqEnable, v, laneMask, kEpIrqEnableWritable, 0);
      return true;
    case kEpStatus:
      if (laneMask != 0xFFFFFFFFu) return false;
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
bool Usb3380::LegacyInSideWrite(int k, ULONG off, ULONG value, ULONG laneMask) {
  Side& unused = endpoints_[k].in;
  if (off == kEpIrqEnable)
    return SetBits("legacy-layout IN-side interrupt enable", &unused.irqEnable, value, laneMask, kEpIrqEnableWritable, 0);
  if (off == kEpStatus && laneMask == 0xFFFFFFFFu && (value & ~kEpStatusLatches) == 0) return true;
  return false;
}

static UCHAR EndpointAddress(ULONG config, int k, bool in) {
  UCHAR number = k == 0 ? 0 : static_cast<UCHAR>(config & kCfgNumberMask);
  return static_cast<UCHAR>(number | (in ? 0x80 : 0));
}

void Usb3380::WriteResponse(int k, bool inSide, ULONG v) {
  ULONG clear = v & 0xFF, set = (v >> 8) & 0xFF;
  if ((v & 0xFFFF0000u) || ((clear | set) & ~kKnownFeatures) || (clear & set)) {
    VerifierFail("USB3380: endpoint response write " + Hex(v) + " names a feature the chip does not have");
    return;
  }
  Side& side = RegisterSide(k, inSide);
  ULONG before = side.features;
  side.features = (side.features & ~clear) | set;
  // A halt that comes or goes, a NAK or a status hold that ends: the host's waiting transaction
  // now gets a different answer.
  ULONG changed = (before & ~side.features & ((1u << kFeatureNakOut) | (1u << kFeatureStatusHold))) |
                  ((before ^ side.features) & (1u << kFeatureHalt));
  if (changed) {
    if (k == 0) {
      NotifyReady(0x00);
      NotifyReady(0x80);
    } else {
      NotifyReady(EndpointAddress(endpoints_[k].config, k, DirectionIn(k, inSide)));
    }
  }
}

void Usb3380::WriteSideStatus(int k, bool inSide, ULONG v) {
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
  Side& side = RegisterSide(k, inSide);
  EndpointFifo& outFifo = ep.out.fifo;
  if (v & kEpFlush) {
    if (out) outFifo.Flush();
    if (in) ep.in.fifo.Flush();
  }
  side.status &= ~(v & kEpStatusLatches);
  if (out) {
    if ((v & kEpShortReceived) && outFifo.Bytes() == 0) outFifo.DropEndAtFront();
    if ((v & (kEpShortSent | kEpShortReceived)) && !outFifo.HasEnd() && Has(side.features, kFeatureNakOut)) {
      side.features &= ~(1u << kFeatureNakOut);
      NotifyReady(EndpointAddress(ep.config, k, false));
    }
  }
  if (v & kEpEndPacket) EndInPacket(k, ep.in.fifo);
  if ((v & kEpFlush) && k > 0) PumpDma(k);
}

void Usb3380::EndInPacket(int k, EndpointFifo& fifo) {
  fifo.EndShortPacket();
  NotifyReady(EndpointAddress(endpoints_[k].config, k, true));
}

void Usb3380::WriteData(int k, bool inSide, ULONG v) {
  if (k != 0 && !DirectionIn(k, inSide)) {
    VerifierFail("USB3380: write to the data register of endpoint " + std::to_string(k) + "'s OUT side");
    return;
  }
  Endpoint& ep = endpoints_[k];
  EndpointFifo& fifo = ep.in.fifo;
  size_t n = 4;
  if (ep.byteCountArmed) {
    n = (ep.config >> 16) & 7;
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
    EndInPacket(k, fifo);
  } else if (maxPacket != 0 && fifo.NextPacketLength(maxPacket) >= 0) {
    NotifyReady(EndpointAddress(ep.config, k, true));
  }
}

ULONG Usb3380::ReadData(int k, bool inSide) {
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

void Usb3380::NoteOutFifoRoom(int k, size_t roomBefore) {
  size_t maxPacket = MaxPacket(k, false);
  if (roomBefore < maxPacket && endpoints_[k].out.fifo.Room() >= maxPacket)
    NotifyReady(EndpointAddress(endpoints_[k].config, k, false));
}

int Usb3380::FindEndpoint(UCHAR number, bool in) const {
  for (int k = 1; k <= 4; ++k) {
    ULONG cfg = endpoints_[k].config;
    if ((cfg & kCfgNumberMask) != number) continue;
    bool serves = Legacy() ? (cfg & kCfgOutEnable) && ((cfg & kCfgLegacyIn) != 0) == in
                           : (cfg & (in ? kCfgInEnable : kCfgOutEnable)) != 0;
    if (serves) return k;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// DMA

static bool DecodeDma(ULONG reg, int* channel, ULONG* off) {
  *channel = static_cast<int>((reg - kDmaBase) / kDmaStride) + 1;
  *off = (reg - kDmaBase) % kDmaStride;
  return *off == kDmaControl || *off == kDmaStatus || *off == kDmaCount || *off == kDmaAddress ||
         *off == kDmaDescriptor;
}

bool Usb3380::ReadDmaRegister(ULONG reg, ULONG* v) {
  int c;
  ULONG off;
  if (!DecodeDma(reg, &c, &off)) return false;
  const DmaChannel& ch = dma_[c];
  switch (off) {
    case kDmaControl: *v = ch.control; break;
    case kDmaStatus: *v = ch.status; break;
    case kDmaCount: *v = ch.count - ch.moved; break;
    case kDmaAddress: *v = ch.address + ch.moved; break;
    default: *v = ch.descriptorAddress; break;
  }
  return true;
}

bool Usb3380::WriteDmaRegister(ULONG reg, ULONG v, ULONG laneMask) {
  int c;
  ULONG off;
  if (!DecodeDma(reg, &c, &off)) return false;
  DmaChannel& ch = dma_[c];
  switch (off) {
    case kDmaControl:
      SetBits("DMA control", &ch.control, v, laneMask, 0x0A0FFFE2, 0);
      if (ch.running && !(ch.control & kDmaControlEnable)) ch.running = false;
      return true;
    case kDmaStatus: {
      if (laneMask != 0xFFFFFFFFu) return false;
      ULONG unknown = v & ~0x8F000003u;
      if (unknown) {
        VerifierFail("USB3380: DMA status write sets bits " + Hex(unknown) + " that have no meaning there");
        return true;
      }
      ch.status &= ~(v & 0x8F000000u);
      if (v & kDmaAbort) {
        ch.running = false;
        ch.status |= kDmaStatusAborted;
      }
      if (v & kDmaStart) StartDma(c);
      return true;
    }
    case kDmaDescriptor:
      if (laneMask != 0xFFFFFFFFu) return false;
      if (ch.running) {
        VerifierFail("USB3380: DMA channel " + std::to_string(c) + " descriptor pointer written while its chain runs");
        return true;
      }
      ch.descriptorAddress = v;
      return true;
    default: return false;  // count and address are read-only
  }
}

void Usb3380::FailDma(DmaChannel& ch, const char* what) {
  VerifierFail(std::string("USB3380: DMA ") + what);
  ch.running = false;
  ch.status |= kDmaStatusError | kDmaStatusDone;
  ch.interruptOnDone = true;
}

bool Usb3380::LoadDescriptor(DmaChannel& ch, ULONG address) {
  ULONG d[4];
  ch.descriptorAddress = address;
  ch.count = ch.moved = ch.address = 0;
  if (memory_ == nullptr || !memory_->ReadBus(address, d, sizeof d)) {
    FailDma(ch, ("descriptor at bus address " + Hex(address) + " is not mapped").c_str());
    return false;
  }
  if (!(d[0] & kDescValid)) {
    FailDma(ch, ("descriptor at bus address " + Hex(address) + " is not marked valid").c_str());
    return false;
  }
  ch.count = d[0] & kDescCountMask;
  ch.flags = d[0] & ~kDescCountMask;
  ch.address = d[1];
  ch.next = d[2];
  return true;
}

void Usb3380::StartDma(int c) {
  DmaChannel& ch = dma_[c];
  if (ch.running) {
    VerifierFail("USB3380: DMA channel " + std::to_string(c) + " started while its chain runs");
    return;
  }
  if ((ch.control & (kDmaControlEnable | kDmaControlDescriptorMode)) != (kDmaControlEnable | kDmaControlDescriptorMode)) {
    VerifierFail("USB3380: DMA channel " + std::to_string(c) + " started without enable and descriptor mode in " +
                 Hex(ch.control));
    return;
  }
  ch.interruptOnDone = false;
  if (!LoadDescriptor(ch, ch.descriptorAddress)) return;
  ch.in = (ch.flags & kDescIn) != 0;
  ULONG config = endpoints_[c].config;
  bool enabled = Legacy() ? (config & kCfgOutEnable) && ((config & kCfgLegacyIn) != 0) == ch.in
                          : (config & (ch.in ? kCfgInEnable : kCfgOutEnable)) != 0;
  if (!enabled) {
    FailDma(ch, ("chain started for a disabled direction of endpoint " + std::to_string(c)).c_str());
    return;
  }
  ch.running = true;
  ch.chainLeft = ChainBytes(ch);
  // An OUT chain is room for the host's packets.
  if (!ch.in) NotifyReady(EndpointAddress(config, c, false));
  PumpDma(c);
}

// The bytes of the descriptors from the current one to the end of the chain, as far as they can be
// read and are valid (the chain itself fails where they are not).
size_t Usb3380::ChainBytes(const DmaChannel& ch) const {
  size_t bytes = ch.count;
  ULONG flags = ch.flags, next = ch.next;
  for (int i = 0; i < kMaxZeroDescriptors && !(flags & kDescEndOfChain); ++i) {
    ULONG d[4];
    if (!memory_->ReadBus(next, d, sizeof d) || !(d[0] & kDescValid)) break;
    bytes += d[0] & kDescCountMask;
    flags = d[0] & ~kDescCountMask;
    next = d[2];
  }
  return bytes;
}

bool Usb3380::AdvanceDescriptor(DmaChannel& ch) {
  bool in = ch.in;
  if (!LoadDescriptor(ch, ch.next)) return false;
  if (((ch.flags & kDescIn) != 0) != in) {
    FailDma(ch, "chain mixes IN and OUT descriptors");
    return false;
  }
  return true;
}

void Usb3380::FinishChain(DmaChannel& ch, bool shortEnd, int k) {
  ch.running = false;
  ch.status |= kDmaStatusDone;
  ch.interruptOnDone = shortEnd || (ch.flags & kDescInterrupt);
  if (shortEnd) endpoints_[k].out.status |= kEpDmaShortEnd;
}

void Usb3380::PumpDma(int k) {
  DmaChannel& ch = dma_[k];
  if (!ch.running) return;
  if (ch.in) return PumpDmaIn(ch, k);
  size_t roomBefore = endpoints_[k].out.fifo.Room();
  PumpDmaOut(ch, k);
  NoteOutFifoRoom(k, roomBefore);
}

void Usb3380::PumpDmaOut(DmaChannel& ch, int k) {
  EndpointFifo& fifo = endpoints_[k].out.fifo;
  int emptyDescriptors = 0;
  while (ch.running) {
    if (fifo.EndAtFront()) {  // the short packet ended (or a zero-length one came): the transfer ends
      fifo.DropEndAtFront();
      return FinishChain(ch, true, k);
    }
    if (ch.moved == ch.count) {
      if (ch.flags & kDescEndOfChain) return FinishChain(ch, false, k);
      if (++emptyDescriptors > kMaxZeroDescriptors) return FailDma(ch, "chain loops without moving data");
      if (!AdvanceDescriptor(ch)) return;
      continue;
    }
    size_t n = std::min<size_t>(ch.count - ch.moved, fifo.BytesBeforeEnd());
    if (n == 0) return;  // wait for the host
    emptyDescriptors = 0;
    bool written = memory_->WriteBus(ch.address + ch.moved, fifo.Front(), n);
    fifo.Take(nullptr, n);
    if (!written) return FailDma(ch, ("data address " + Hex(ch.address + ch.moved) + " is not mapped").c_str());
    ch.moved += static_cast<ULONG>(n);
    ch.chainLeft -= std::min(ch.chainLeft, n);
  }
}

void Usb3380::PumpDmaIn(DmaChannel& ch, int k) {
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
      if (++emptyDescriptors > kMaxZeroDescriptors) return FailDma(ch, "chain loops without moving data");
      if (!AdvanceDescriptor(ch)) return;
      continue;
    }
    size_t n = std::min<size_t>(ch.count - ch.moved, fifo.Room());
    if (n == 0) break;  // wait for the host to take packets
    emptyDescriptors = 0;
    if (!memory_->ReadBus(ch.address + ch.moved, fifo.TailSpace(n), n))
      return FailDma(ch, ("data address " + Hex(ch.address + ch.moved) + " is not mapped").c_str());
    fifo.CommitTail(n);
    ch.moved += static_cast<ULONG>(n);
    added = true;
  }
  if (added) NotifyReady(EndpointAddress(endpoints_[k].config, k, true));
}

// ---------------------------------------------------------------------------------------------
// USB side

bool Usb3380::OnBus() const {
  return vbus_ && (usbControl_ & kUsbControlDetectEnable) && speed_ != UsbSpeed::kNone;
}

void Usb3380::NotePresence() {
  bool present = vbus_ && (usbControl_ & kUsbControlDetectEnable);
  if (present != presenceSignalled_) {
    presenceSignalled_ = present;
    presencePending_ = present ? 1 : 0;
  }
}

void Usb3380::SetListener(UsbDevicePortListener* listener) {
  std::unique_lock<std::mutex> lock(mutex_);
  listener_ = listener;
  listenerIdle_.wait(lock, [this] { return listenerCalls_ == 0; });
}

void Usb3380::VbusChanged(bool present) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (present == vbus_) return;
    vbus_ = present;
    status1Latches_ |= kStatus1Vbus;
    if (!present) {
      speed_ = UsbSpeed::kNone;
      suspended_ = false;
      phase_ = ControlPhase::kIdle;
      hostWaitingStatus_ = false;
    }
    NotePresence();
  }
  AfterChange();
}

void Usb3380::BusReset(UsbSpeed speed) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!vbus_ || !(usbControl_ & kUsbControlDetectEnable) || speed == UsbSpeed::kNone) return;
    speed_ = speed;
    deviceAddress_ = 0;
    if (suspended_) {
      suspended_ = false;
      status1Latches_ |= kStatus1SuspendChange;
    }
    status1Latches_ |= kStatus1RootPortReset;
    phase_ = ControlPhase::kIdle;
    hostWaitingStatus_ = false;
    for (int k = 0; k <= 4; ++k) {
      endpoints_[k].out.fifo.SetCapacity(FifoCapacity(k, false));
      endpoints_[k].in.fifo.SetCapacity(FifoCapacity(k, true));
    }
    endpoints_[0].out.fifo.Flush();
    endpoints_[0].in.fifo.Flush();
  }
  AfterChange();
}

void Usb3380::Suspend() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!OnBus() || suspended_) return;
    suspended_ = true;
    status1Latches_ |= kStatus1SuspendChange;
  }
  AfterChange();
}

void Usb3380::Resume() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!suspended_) return;
    suspended_ = false;
    status1Latches_ |= kStatus1Resume | kStatus1SuspendChange;
  }
  AfterChange();
}

UsbHandshake Usb3380::Setup(const UCHAR (&packet)[8]) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!OnBus()) return UsbHandshake::kNoResponse;
    Endpoint& ep0 = endpoints_[0];
    ep0.out.fifo.Flush();
    ep0.in.fifo.Flush();
    ep0.out.features &= ~(1u << kFeatureHalt);  // a SETUP always clears endpoint 0's halt
    std::memcpy(&setup0123_, packet, 4);
    std::memcpy(&setup4567_, packet + 4, 4);
    ep0DataIn_ = (packet[0] & 0x80) != 0;
    USHORT wValue = static_cast<USHORT>(packet[2] | (packet[3] << 8));
    USHORT wLength = static_cast<USHORT>(packet[6] | (packet[7] << 8));
    hostWaitingStatus_ = false;
    phase_ = wLength ? ControlPhase::kData : ControlPhase::kStatus;
    bool chipAnswers = (stdResponse_ & 0x10000) && packet[0] == 0x00 && packet[1] == 0x03 && wValue == 2;
    if (chipAnswers) {
      ep0.out.features &= ~(1u << kFeatureStatusHold);
    } else {
      status0Latches_ |= kStatus0Setup;
      if (Has(ep0.out.features, kFeatureAutoStatusHold)) ep0.out.features |= 1u << kFeatureStatusHold;
    }
  }
  AfterChange();
  return UsbHandshake::kAck;
}

UsbHandshake Usb3380::StatusStage() {
  UsbHandshake result;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    Side& ep0 = endpoints_[0].out;
    if (!OnBus() || phase_ == ControlPhase::kIdle) {
      result = OnBus() ? UsbHandshake::kStall : UsbHandshake::kNoResponse;
    } else if (Has(ep0.features, kFeatureHalt)) {
      hostWaitingStatus_ = false;  // a STALL ends the transfer: the host retries no more
      result = UsbHandshake::kStall;
    } else {
      status1Latches_ |= kStatus1ControlStatus;
      if (Has(ep0.features, kFeatureStatusHold)) {
        hostWaitingStatus_ = true;
        result = UsbHandshake::kNak;
      } else {
        hostWaitingStatus_ = false;
        phase_ = ControlPhase::kIdle;
        if (!ep0DataIn_) ep0.status |= kEpPacketSent;  // the status stage was an IN zero-length packet
        result = UsbHandshake::kAck;
      }
    }
  }
  AfterChange();
  return result;
}

UsbOutResult Usb3380::Out(UCHAR endpointAddress, const UCHAR* data, size_t length) {
  UsbOutResult result;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    result = OutLocked(endpointAddress, data, length);
  }
  AfterChange();
  return result;
}

static UsbOutResult AcceptPackets(EndpointFifo& fifo, ULONG& status, ULONG& features, size_t maxPacket,
                                  const UCHAR* data, size_t length, const std::function<void()>& drain) {
  size_t offset = 0;
  bool took = false;
  bool done = false;
  while (!done) {
    size_t piece = std::min(maxPacket, length - offset);
    if (Has(features, kFeatureNakOut) || fifo.Room() < piece) break;
    fifo.Append(data + offset, piece);
    status |= kEpPacketReceived;
    offset += piece;
    took = true;
    if (piece < maxPacket) {
      fifo.EndShortPacket();
      status |= kEpShortReceived;
      if (Has(features, kFeatureNakOutMode)) features |= 1u << kFeatureNakOut;
      done = true;
    } else if (offset == length) {
      done = true;
    }
    drain();
  }
  bool all = offset == length && (took || length > 0);
  return {all ? UsbHandshake::kAck : UsbHandshake::kNak, offset};
}

UsbOutResult Usb3380::OutLocked(UCHAR endpointAddress, const UCHAR* data, size_t length) {
  if ((endpointAddress & 0x80) || !OnBus()) return {UsbHandshake::kNoResponse, 0};
  UCHAR number = endpointAddress & 0x0F;
  if (number == 0) return Ep0Out(data, length);
  if (number == kRegisterEndpoint) return RegisterCommands(data, length);
  if (number > kRegisterEndpoint) {
    VerifierFail("USB3380: OUT to dedicated endpoint " + Hex(number) + ", which the model does not offer");
    return {UsbHandshake::kStall, 0};
  }
  int k = FindEndpoint(number, false);
  if (k < 0) return {UsbHandshake::kNoResponse, 0};
  Side& side = endpoints_[k].out;
  side.status |= kEpOutToken;
  if (Has(side.features, kFeatureHalt)) return {UsbHandshake::kStall, 0};
  size_t maxPacket;
  if (!MaxPacketKnown(k, false, &maxPacket)) return {UsbHandshake::kStall, 0};
  return AcceptPackets(side.fifo, side.status, side.features, maxPacket, data, length, [this, k] { PumpDma(k); });
}

UsbOutResult Usb3380::Ep0Out(const UCHAR* data, size_t length) {
  Side& ep0 = endpoints_[0].out;
  ep0.status |= kEpOutToken;
  if (Has(ep0.features, kFeatureHalt) || phase_ != ControlPhase::kData || ep0DataIn_)
    return {UsbHandshake::kStall, 0};
  return AcceptPackets(ep0.fifo, ep0.status, ep0.features, MaxPacket(0, false), data, length, [] {});
}

UsbOutResult Usb3380::RegisterCommands(const UCHAR* data, size_t length) {
  if (length % 8 != 0) {
    VerifierFail("USB3380: register-write endpoint got " + std::to_string(length) + " bytes, not whole 8-byte commands");
    return {UsbHandshake::kStall, 0};
  }
  for (size_t at = 0; at < length; at += 8) {
    USHORT tag, reg;
    ULONG value;
    std::memcpy(&tag, data + at, 2);
    std::memcpy(&reg, data + at + 2, 2);
    std::memcpy(&value, data + at + 4, 4);
    if (tag != kRegisterCommandTag) {
      VerifierFail("USB3380: register-write command with tag " + Hex(tag));
      return {UsbHandshake::kStall, at};
    }
    // The USB peer reaches the endpoint registers only: interrupt, USB and DMA control (the
    // latter would let it aim the bridge's bus-master DMA) stay the local driver's.
    if (reg < kEndpointBase || reg >= kEndpointBase + 0x160 || (reg & 3)) {
      VerifierFail("USB3380: register-write command for " + Hex(reg) + ", outside the endpoint registers");
      return {UsbHandshake::kStall, at};
    }
    WriteRegisterLocked(reg, 4, value);
  }
  return {UsbHandshake::kAck, length};
}

size_t Usb3380::MaxPacketSize(UCHAR endpointAddress) {
  std::lock_guard<std::mutex> guard(mutex_);
  bool in = endpointAddress & 0x80;
  UCHAR number = endpointAddress & 0x0F;
  if (number == 0) return MaxPacket(0, in);
  int k = FindEndpoint(number, in);
  return k < 0 ? 0 : MaxPacket(k, in);
}

size_t Usb3380::OutRoom(UCHAR endpointAddress) {
  std::lock_guard<std::mutex> guard(mutex_);
  UCHAR number = endpointAddress & 0x0F;
  if ((endpointAddress & 0x80) || number == 0 || number >= kRegisterEndpoint || !OnBus()) return 0;
  int k = FindEndpoint(number, false);
  if (k < 0) return 0;
  const Side& side = endpoints_[k].out;
  if (Has(side.features, kFeatureHalt) || Has(side.features, kFeatureNakOut)) return 0;
  const DmaChannel& ch = dma_[k];
  size_t chain = ch.running && !ch.in ? ch.chainLeft : 0;
  size_t queued = side.fifo.Bytes();  // drained into the chain first
  return side.fifo.Room() + (chain > queued ? chain - queued : 0);
}

bool Usb3380::Halted(UCHAR endpointAddress) {
  std::lock_guard<std::mutex> guard(mutex_);
  bool in = endpointAddress & 0x80;
  UCHAR number = endpointAddress & 0x0F;
  int k = number == 0 ? -1 : FindEndpoint(number, in);
  if (k < 0) return false;
  const Side& side = in && !Legacy() ? endpoints_[k].in : endpoints_[k].out;
  return Has(side.features, kFeatureHalt);
}

UsbInResult Usb3380::In(UCHAR endpointAddress, UCHAR* buffer, size_t capacity) {
  UsbInResult result;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    result = InLocked(endpointAddress, buffer, capacity);
  }
  AfterChange();
  return result;
}

UsbInResult Usb3380::InLocked(UCHAR endpointAddress, UCHAR* buffer, size_t capacity) {
  if (!(endpointAddress & 0x80) || !OnBus()) return {UsbHandshake::kNoResponse, 0, false};
  UCHAR number = endpointAddress & 0x0F;
  if (number == 0) {
    Side& ep0 = endpoints_[0].out;
    ep0.status |= kEpInToken;
    if (Has(ep0.features, kFeatureHalt) || phase_ != ControlPhase::kData || !ep0DataIn_)
      return {UsbHandshake::kStall, 0, false};
    return InFromFifo(endpoints_[0].in.fifo, MaxPacket(0, true), buffer, capacity, ep0, 0);
  }
  if (number >= kRegisterEndpoint) {
    VerifierFail("USB3380: IN from dedicated endpoint " + Hex(number) + ", which the model does not offer");
    return {UsbHandshake::kStall, 0, false};
  }
  int k = FindEndpoint(number, true);
  if (k < 0) return {UsbHandshake::kNoResponse, 0, false};
  Side& side = Legacy() ? endpoints_[k].out : endpoints_[k].in;  // the endpoint's one register set
  side.status |= kEpInToken;
  if (Has(side.features, kFeatureHalt)) return {UsbHandshake::kStall, 0, false};
  size_t maxPacket;
  if (!MaxPacketKnown(k, true, &maxPacket)) return {UsbHandshake::kStall, 0, false};
  return InFromFifo(endpoints_[k].in.fifo, maxPacket, buffer, capacity, side, k);
}

UsbInResult Usb3380::InFromFifo(EndpointFifo& fifo, size_t maxPacket, UCHAR* buffer, size_t capacity, Side& side,
                                int dmaEndpoint) {
  size_t got = 0;
  bool shortEnd = false;
  for (;;) {
    if (dmaEndpoint) PumpDma(dmaEndpoint);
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
  if (dmaEndpoint) PumpDma(dmaEndpoint);
  if (got == 0 && !shortEnd) return {UsbHandshake::kNak, 0, false};
  return {UsbHandshake::kAck, got, shortEnd};
}

// ---------------------------------------------------------------------------------------------
// Interrupt line and listener

void Usb3380::AfterChange() {
  SignalLine();
  FlushNotifications();
}

void Usb3380::SignalLine() {
  {
    std::unique_lock<std::mutex> guard(lineMutex_);
    if (lineSignalling_ && lineSignaller_ == std::this_thread::get_id()) {
      lineDirty_ = true;  // an access from inside our own Raise or Lower: the loop below sees it
      return;
    }
    // Another thread's signalling is waited for rather than left to take this change along: the
    // line then has this access's level once the access returns, so an ISR that lowered it does
    // not find it still asserted and run again and again until that thread gets to it.
    lineIdle_.wait(guard, [&] { return !lineSignalling_; });
    lineSignalling_ = true;
    lineSignaller_ = std::this_thread::get_id();
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lineMutex_);
      lineDirty_ = false;
    }
    bool level;
    hal::InterruptLine* line;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      level = LineLevel();
      line = line_;
    }
    bool change = false;
    {
      std::lock_guard<std::mutex> guard(lineMutex_);
      if (line != nullptr && level != lineLevel_) {
        lineLevel_ = level;
        lineLowering_ = !level;
        change = true;
      }
    }
    if (change) {
      if (level) {
        line->Raise();
      } else {
        line->Lower();
        std::lock_guard<std::mutex> guard(lineMutex_);
        lineLowering_ = false;
      }
    }
    std::lock_guard<std::mutex> guard(lineMutex_);
    if (!lineDirty_) {
      lineSignalling_ = false;
      lineIdle_.notify_all();
      return;
    }
  }
}

void Usb3380::FlushNotifications() {
  ULONGLONG ready;
  int presence;
  bool wakeup;
  UsbDevicePortListener* listener;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ready = readyPending_;
    presence = presencePending_;
    wakeup = wakeupPending_;
    readyPending_ = 0;
    presencePending_ = -1;
    wakeupPending_ = false;
    listener = listener_;
    if (listener == nullptr || (ready == 0 && presence < 0 && !wakeup)) return;
    ++listenerCalls_;
  }
  if (presence >= 0) listener->BusPresenceChanged(presence == 1);
  for (int bit = 0; bit < 32; ++bit)
    if (ready & (1ull << bit)) listener->EndpointReady(static_cast<UCHAR>((bit & 0x0F) | (bit >= 16 ? 0x80 : 0)));
  if (wakeup) listener->RemoteWakeup();
  std::lock_guard<std::mutex> guard(mutex_);
  if (--listenerCalls_ == 0) listenerIdle_.notify_all();
}

}  // namespace platform::hw
