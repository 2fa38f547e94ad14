#include "platform/hal/tests/test_pci_device.h"

#include <cstring>

#include "platform/base/verifier.h"

namespace platform::hal::testing {
namespace {

ULONG Extract(ULONG value, ULONG offset, int width) {
  ULONG shifted = value >> (8 * (offset % 4));
  return width == 4 ? shifted : shifted & ((1u << (8 * width)) - 1);
}

}  // namespace

TestPciDevice::TestPciDevice() : memory_(kMemorySize) {
  std::memcpy(&config_[0], &kVendorId, 2);
  std::memcpy(&config_[2], &kDeviceId, 2);
}

ULONG TestPciDevice::ReadConfig(ULONG offset, int width) {
  std::lock_guard<std::mutex> guard(lock_);
  accesses_.push_back({false, -1, offset, width, 0});
  ULONG value = 0;
  std::memcpy(&value, &config_[offset], width);
  return value;
}

void TestPciDevice::WriteConfig(ULONG offset, int width, ULONG value) {
  std::lock_guard<std::mutex> guard(lock_);
  accesses_.push_back({true, -1, offset, width, value});
  if (offset < 4) return;  // identity is read-only
  std::memcpy(&config_[offset], &value, width);
}

ULONG TestPciDevice::BarSize(int bar) const {
  if (bar == 0) return kBar0Size;
  if (bar == 2) return kBar2Size;
  return 0;
}

ULONG TestPciDevice::ReadRegister(int bar, ULONG offset, int width) {
  std::lock_guard<std::mutex> guard(lock_);
  accesses_.push_back({false, bar, offset, width, 0});
  if (bar != 0) return 0;
  ULONG aligned = offset & ~3u;
  switch (aligned) {
    case kId: return Extract(kIdValue, offset, width);
    case kScratch: return Extract(scratch_, offset, width);
    case kStatus: return Extract(status_, offset, width);
    case kEnable: return Extract(enable_, offset, width);
    case kDescriptor: return Extract(descriptor_, offset, width);
    case kMoved: return Extract(moved_, offset, width);
    default:
      VerifierFail("test device: read of unknown register " + std::to_string(offset));
      return 0;
  }
}

void TestPciDevice::WriteRegister(int bar, ULONG offset, int width, ULONG value) {
  std::lock_guard<std::mutex> guard(lock_);
  accesses_.push_back({true, bar, offset, width, value});
  if (bar != 0) return;
  if (offset == kScratch && width == 4) {
    scratch_ = value;
    return;
  }
  if ((offset & ~3u) == kScratch) {  // a narrower write merges into the scratch register
    ULONG shift = 8 * (offset % 4);
    ULONG mask = ((width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1)) << shift;
    scratch_ = (scratch_ & ~mask) | ((value << shift) & mask);
    return;
  }
  switch (offset) {
    case kStatus: status_ &= ~value; break;
    case kEnable: enable_ = value; break;
    case kTrigger: status_ |= value; break;
    case kDescriptor: descriptor_ = value; break;
    case kControl: RunChain(value == kStartToDevice); break;
    default: VerifierFail("test device: write of unknown register " + std::to_string(offset)); return;
  }
  UpdateLine();
}

void TestPciDevice::Attach(BusMemory& memory, InterruptLine& line) {
  std::lock_guard<std::mutex> guard(lock_);
  bus_ = &memory;
  line_ = &line;
}

void TestPciDevice::UpdateLine() {
  if (line_ == nullptr) return;
  if ((status_ & enable_) != 0)
    line_->Raise();
  else
    line_->Lower();
}

void TestPciDevice::RunChain(bool toDevice) {
  moved_ = 0;
  bool ok = bus_ != nullptr;
  for (ULONG next = descriptor_; ok && next != 0;) {
    ULONG d[4];
    ok = bus_->ReadBus(next, d, sizeof d);
    if (!ok) break;
    ULONG address = d[0], length = d[1];
    if (moved_ + length > memory_.size()) {
      ok = false;
      break;
    }
    ok = toDevice ? bus_->ReadBus(address, &memory_[moved_], length) : bus_->WriteBus(address, &memory_[moved_], length);
    if (ok) moved_ += length;
    next = d[2];
  }
  status_ |= ok ? kCauseDmaDone : kCauseDmaError;
}

std::vector<TestPciDevice::Access> TestPciDevice::Accesses() const {
  std::lock_guard<std::mutex> guard(lock_);
  return accesses_;
}

void TestPciDevice::ClearAccesses() {
  std::lock_guard<std::mutex> guard(lock_);
  accesses_.clear();
}

std::vector<UCHAR> TestPciDevice::Memory(size_t length) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::vector<UCHAR>(memory_.begin(), memory_.begin() + length);
}

void TestPciDevice::FillMemory(const std::vector<UCHAR>& bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  std::copy(bytes.begin(), bytes.end(), memory_.begin());
}

}  // namespace platform::hal::testing
