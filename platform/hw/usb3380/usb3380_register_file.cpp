#include "usb3380_register_file.h"

#include <string>

#include "../../base/verifier.h"
#include "usb3380_dma.h"
#include "usb3380_endpoints.h"
#include "usb3380_register_bits.h"
#include "usb3380_usb_side.h"

namespace platform::hw {

using namespace usb3380;

namespace {

bool AccessShapeOk(ULONG offset, int width) {
  if (width != 1 && width != 2 && width != 4) return false;
  if (offset % width != 0) return false;
  return offset + width <= kBar0Size;
}

bool InEndpointBlocks(ULONG reg) { return reg >= kEndpointBase && reg < kEndpointRegistersEnd; }

// The byte lanes an access of `width` bytes at `offset` covers, and their shift in the dword.
ULONG LaneShift(ULONG offset) { return (offset & 3) * 8; }
ULONG LaneMask(ULONG offset, int width) {
  return width == 4 ? kAllLanes : ((1u << (8 * width)) - 1) << LaneShift(offset);
}

int LinkLayerIndex(ULONG reg) {
  for (size_t i = 0; i < std::size(kLinkLayerRegisters); ++i)
    if (reg == kLinkLayerRegisters[i]) return static_cast<int>(i);
  return -1;
}

bool IsDedicatedConfig(ULONG reg) {
  return reg >= kDedicatedConfigFirst && reg <= kDedicatedConfigLast && reg % kDedicatedConfigStride == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Accesses

ULONG Usb3380RegisterFile::Read(ULONG offset, int width) {
  if (!AccessShapeOk(offset, width)) {
    VerifierFail("USB3380: register read of " + std::to_string(width) + " bytes at " + Hex(offset));
    return 0;
  }
  ULONG v = 0;
  if (!ReadAligned(offset & ~3u, width, &v)) {
    VerifierFail("USB3380: read of unknown register " + Hex(offset));
    return 0;
  }
  return width == 4 ? v : (v >> LaneShift(offset)) & ((1u << (8 * width)) - 1);
}

void Usb3380RegisterFile::Write(ULONG offset, int width, ULONG value) {
  if (!AccessShapeOk(offset, width)) {
    VerifierFail("USB3380: register write of " + std::to_string(width) + " bytes at " + Hex(offset));
    return;
  }
  ULONG laneMask = LaneMask(offset, width);
  ULONG v = width == 4 ? value : (value << LaneShift(offset)) & laneMask;
  if (!WriteAligned(offset & ~3u, v, laneMask, width))
    VerifierFail("USB3380: write of " + Hex(value) + " to unknown register " + Hex(offset));
}

bool Usb3380RegisterFile::ReadAligned(ULONG reg, int width, ULONG* v) {
  if (InEndpointBlocks(reg)) return endpoints_.ReadRegister(reg, width, v);
  return ReadGlobal(reg, v) || usb_.ReadRegister(reg, v) || dma_.ReadRegister(reg, v) ||
         endpoints_.ReadFifoRegister(reg, v);
}

bool Usb3380RegisterFile::WriteAligned(ULONG reg, ULONG v, ULONG laneMask, int width) {
  if (InEndpointBlocks(reg)) return endpoints_.WriteRegister(reg, v, laneMask, width);
  return WriteGlobal(reg, v, laneMask) || usb_.WriteRegister(reg, v, laneMask) || dma_.WriteRegister(reg, v, laneMask) ||
         endpoints_.WriteFifoRegister(reg, v, laneMask);
}

// ---------------------------------------------------------------------------------------------
// Global registers

bool Usb3380RegisterFile::ReadGlobal(ULONG reg, ULONG* v) {
  switch (reg) {
    case kDevInit: *v = devInit_; return true;
    case kIrqEnable0: *v = irqEnable0_; return true;
    case kIrqEnable1: *v = irqEnable1_; return true;
    case kIrqStatus0: *v = Status0() | (LineAsserted() ? kStatus0Asserted : 0); return true;
    case kIrqStatus1: *v = Status1(); return true;
    case kIndexAddress: *v = index_; return true;
    case kIndexData: return ReadIndexed(v);
    case kChipId: *v = settings_.chipId; return true;
    case kTestControl: *v = testControl_; return true;
    case kLinkPowerEnables: *v = linkPower_; return true;
    case kIsochDelay: *v = isochDelay_; return true;
    case kProtocolEndpointControl: *v = protocolControl_; return true;
    case kProtocolEndpointSettings: *v = protocolSettings_; return true;
    default: break;
  }
  if (int i = LinkLayerIndex(reg); i >= 0) {
    *v = linkLayer_[i];
    return true;
  }
  if (IsDedicatedConfig(reg)) {
    *v = dedicatedConfig_[(reg - kDedicatedConfigFirst) / kDedicatedConfigStride];
    return true;
  }
  return false;
}

bool Usb3380RegisterFile::WriteGlobal(ULONG reg, ULONG v, ULONG laneMask) {
  switch (reg) {
    case kDevInit: WriteDevInit(v, laneMask);
      return true;
    case kIrqEnable0: SetBits("PCI interrupt enables 0", &irqEnable0_, v, laneMask, kEnable0Writable, 0);
      return true;
    case kIrqEnable1: SetBits("PCI interrupt enables 1", &irqEnable1_, v, laneMask, kEnable1Writable, 0);
      return true;
    case kIrqStatus0: WriteStatus0(v, laneMask);
      return true;
    case kIrqStatus1: usb_.AcknowledgeStatus1(v & laneMask);
      return true;
    case kIndexAddress: index_ = (index_ & ~laneMask) | (v & laneMask);
      return true;
    case kIndexData: {
      ULONG old = 0;
      if (!ReadIndexed(&old)) return false;
      return WriteIndexed((old & ~laneMask) | (v & laneMask));
    }
    case kTestControl: SetBits("test control", &testControl_, v, laneMask, kTestControlModeSelector, 0);
      return true;
    case kLinkPowerEnables:
      SetBits("U1/U2/LTM enables", &linkPower_, v, laneMask,
              kLinkPowerU1Enabled | kLinkPowerU2Enabled | kLinkPowerLtmEnabled, 0);
      return true;
    case kIsochDelay: SetBits("isochronous delay", &isochDelay_, v, laneMask, kIsochDelayMask, 0);
      return true;
    case kProtocolEndpointControl:
      // The data-sequence reset of the selected endpoint acts and reads 0: a cable stream has no
      // sequence numbers to reset.
      SetBits("protocol-layer endpoint control", &protocolControl_, v & ~kProtocolSequenceReset, laneMask,
              kProtocolSelectorMask | kProtocolSettingsApplied, 0);
      return true;
    case kProtocolEndpointSettings:
      SetBits("protocol-layer endpoint settings", &protocolSettings_, v, laneMask, kProtocolSettingsStoredBit, 0);
      return true;
    default: break;
  }
  if (int i = LinkLayerIndex(reg); i >= 0) {
    SetBits("link-layer register", &linkLayer_[i], v, laneMask, ~0u, 0);
    return true;
  }
  if (IsDedicatedConfig(reg)) {
    SetBits("dedicated endpoint configuration", &dedicatedConfig_[(reg - kDedicatedConfigFirst) / kDedicatedConfigStride],
            v, laneMask, kDedicatedConfigStoredBit, 0);
    return true;
  }
  return false;
}

void Usb3380RegisterFile::WriteDevInit(ULONG v, ULONG laneMask) {
  if (!OnlyKnownBits("device init", v & laneMask, kDevInitKnown)) return;
  devInit_ = (devInit_ & ~(laneMask & kDevInitStored)) | (v & laneMask & kDevInitStored);
  if (v & laneMask & kDevInitUsbReset) {
    endpoints_.ResetUsbSide();
    dma_.StopAll();
  } else if (v & laneMask & kDevInitFifoFlush) {
    endpoints_.FlushFifos();
  }
}

// The endpoint summaries are not latches (they follow the endpoints); only SETUP is acknowledged.
void Usb3380RegisterFile::WriteStatus0(ULONG v, ULONG laneMask) {
  if (!OnlyKnownBits("interrupt status 0", v & laneMask, kStatus0Known)) return;
  usb_.AcknowledgeStatus0(v & laneMask & kStatus0Latches);
}

// ---------------------------------------------------------------------------------------------
// Indexed registers

bool Usb3380RegisterFile::ReadIndexed(ULONG* v) {
  if (index_ == kIndexRevision) {
    *v = settings_.revision;
  } else if (index_ == kIndexScratch) {
    *v = scratch_;
  } else if (!endpoints_.ReadMaxPacketSize(index_, v)) {
    VerifierFail("USB3380: indexed register " + Hex(index_) + " is unknown");
    *v = 0;
  }
  return true;
}

bool Usb3380RegisterFile::WriteIndexed(ULONG v) {
  if (index_ == kIndexScratch) {
    scratch_ = v;
  } else if (!endpoints_.WriteMaxPacketSize(index_, v)) {
    VerifierFail("USB3380: write to indexed register " + Hex(index_) + ", which is unknown or read-only");
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Interrupts

ULONG Usb3380RegisterFile::Status0() const {
  ULONG v = usb_.Status0Latches();
  if (endpoints_.Interrupting(0, false)) v |= kStatus0Endpoint0;
  for (int k = 1; k < kEndpointCount; ++k) {
    if (endpoints_.Interrupting(k, false)) v |= Status0OutSide(k);
    if (!settings_.legacyLayout && endpoints_.Interrupting(k, true)) v |= Status0InSide(k);
  }
  return v;
}

ULONG Usb3380RegisterFile::Status1() const {
  ULONG v = usb_.Status1();
  if (settings_.legacyLayout)
    for (int k = 1; k < kEndpointCount; ++k)
      if (dma_.FinishedWithInterrupt(k)) v |= kStatus1DmaChannel << (k - 1);
  return v;
}

bool Usb3380RegisterFile::LineLevel() const {
  if (!(irqEnable1_ & kEnable1Master)) return false;
  return (Status0() & irqEnable0_) != 0 || (Status1() & irqEnable1_ & ~kEnable1Master) != 0;
}

}  // namespace platform::hw
