#include "usb3380.h"

#include <string>
#include <utility>

#include "../../base/verifier.h"
#include "usb3380_registers.h"

namespace platform::hw {

Usb3380::Usb3380(Usb3380Settings settings)
    : settings_(std::move(settings)),
      config_(settings_.revision, settings_.eeprom, settings_.eepromThreeByteAddress),
      dma_(endpoints_),
      endpoints_(bus_, settings_.legacyLayout, calls_, dma_),
      registers_(settings_, usb_, endpoints_, dma_, lineSignal_),
      usb_(bus_, endpoints_, dma_, calls_, registers_) {}

Usb3380::~Usb3380() = default;

// ---------------------------------------------------------------------------------------------
// PCI side

ULONG Usb3380::ReadConfig(ULONG offset, int width) {
  std::lock_guard<std::mutex> guard(mutex_);
  return config_.Read(offset, width);
}

void Usb3380::WriteConfig(ULONG offset, int width, ULONG value) {
  std::lock_guard<std::mutex> guard(mutex_);
  config_.Write(offset, width, value);
}

ULONG Usb3380::BarSize(int bar) const { return bar == 0 ? usb3380::kBar0Size : 0; }

void Usb3380::Attach(hal::BusMemory& memory, hal::InterruptLine& line) {
  std::lock_guard<std::mutex> guard(mutex_);
  dma_.Attach(memory);
  line_ = &line;
}

void Usb3380::SetEepromCommandsHang(bool hang) {
  std::lock_guard<std::mutex> guard(mutex_);
  config_.Eeprom().SetCommandsHang(hang);
}

std::vector<UCHAR> Usb3380::EepromContents() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return config_.Eeprom().Contents();
}

ULONG Usb3380::ReadRegister(int bar, ULONG offset, int width) {
  ULONG v = 0;
  bool settled;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (bar != 0) {
      VerifierFail("USB3380: register read in BAR " + std::to_string(bar) + ", which the chip does not have");
      return 0;
    }
    v = registers_.Read(offset, width);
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
    registers_.Write(offset, width, value);
    settled = SettledLocked();
  }
  if (!settled) AfterChange();
}

bool Usb3380::SettledLocked() const {
  if (calls_.Any()) return false;
  bool level = registers_.LineLevel();
  // A signalling under way must hear of this access; otherwise the line already shows the level.
  return line_ == nullptr || lineSignal_.Shows(level);
}

// ---------------------------------------------------------------------------------------------
// USB side

void Usb3380::SetListener(UsbDevicePortListener* listener) {
  std::unique_lock<std::mutex> lock(mutex_);
  listener_ = listener;
  listenerIdle_.wait(lock, [this] { return listenerCalls_ == 0; });
}

void Usb3380::VbusChanged(bool present) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!usb_.VbusChanged(present)) return;
  }
  AfterChange();
}

void Usb3380::BusReset(UsbSpeed speed) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!usb_.BusReset(speed)) return;
  }
  AfterChange();
}

void Usb3380::Suspend() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!usb_.Suspend()) return;
  }
  AfterChange();
}

void Usb3380::Resume() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!usb_.Resume()) return;
  }
  AfterChange();
}

UsbHandshake Usb3380::Setup(const UCHAR (&packet)[8]) {
  UsbHandshake result;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    result = usb_.Setup(packet);
    if (result == UsbHandshake::kNoResponse) return result;  // off the bus: nothing changed
  }
  AfterChange();
  return result;
}

UsbHandshake Usb3380::StatusStage() {
  UsbHandshake result;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    result = usb_.StatusStage();
  }
  AfterChange();
  return result;
}

UsbOutResult Usb3380::Out(UCHAR endpointAddress, const UCHAR* data, size_t length) {
  UsbOutResult result;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    result = usb_.Out(endpointAddress, data, length);
  }
  AfterChange();
  return result;
}

UsbInResult Usb3380::In(UCHAR endpointAddress, UCHAR* buffer, size_t capacity) {
  UsbInResult result;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    result = usb_.In(endpointAddress, buffer, capacity);
  }
  AfterChange();
  return result;
}

size_t Usb3380::MaxPacketSize(UCHAR endpointAddress) {
  std::lock_guard<std::mutex> guard(mutex_);
  return usb_.MaxPacketSize(endpointAddress);
}

size_t Usb3380::OutRoom(UCHAR endpointAddress) {
  std::lock_guard<std::mutex> guard(mutex_);
  return usb_.OutRoom(endpointAddress);
}

bool Usb3380::Halted(UCHAR endpointAddress) {
  std::lock_guard<std::mutex> guard(mutex_);
  return usb_.Halted(endpointAddress);
}

// ---------------------------------------------------------------------------------------------
// Interrupt line and listener

void Usb3380::AfterChange() {
  SignalLine();
  FlushNotifications();
}

void Usb3380::SignalLine() {
  lineSignal_.Signal([this] {
    std::lock_guard<std::mutex> guard(mutex_);
    return InterruptLineSignal::Sample{registers_.LineLevel(), line_};
  });
}

void Usb3380::FlushNotifications() {
  PendingPortCalls calls;
  UsbDevicePortListener* listener;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    calls = calls_.Take();
    listener = listener_;
    if (listener == nullptr || !calls.Any()) return;
    ++listenerCalls_;
  }
  calls.MakeTo(*listener);
  std::lock_guard<std::mutex> guard(mutex_);
  if (--listenerCalls_ == 0) listenerIdle_.notify_all();
}

}  // namespace platform::hw
