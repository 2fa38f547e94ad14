#include "testkit/scripted_usb_device.h"

#include <chrono>
#include <cstdio>

namespace platform::usbhost::testing {

using cable::UsbSpeed;

namespace {

constexpr auto kDeadline = std::chrono::seconds(20);
constexpr uint32_t kCreditPerGrant = 64;

void Put16(std::vector<UCHAR>& out, USHORT value) {
  out.push_back(static_cast<UCHAR>(value));
  out.push_back(static_cast<UCHAR>(value >> 8));
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

}  // namespace

ScriptedDescriptors VendorDevice(UsbSpeed speed, std::vector<std::pair<UCHAR, USHORT>> endpoints, USHORT vendor,
                                 USHORT product, USHORT release) {
  ScriptedDescriptors d;
  USHORT bcdUsb = speed == UsbSpeed::Super ? 0x0300 : speed == UsbSpeed::High ? 0x0210 : 0x0110;
  UCHAR ep0 = speed == UsbSpeed::Super ? 9 : 64;
  d.device = {18, USB_DEVICE_DESCRIPTOR_TYPE};
  Put16(d.device, bcdUsb);
  d.device.insert(d.device.end(), {0, 0, 0, ep0});
  Put16(d.device, vendor);
  Put16(d.device, product);
  Put16(d.device, release);
  d.device.insert(d.device.end(), {1, 2, 3, 1});
  bool super = speed == UsbSpeed::Super;
  size_t perEndpoint = 7 + (super ? 6 : 0);
  auto total = static_cast<USHORT>(9 + 9 + endpoints.size() * perEndpoint);
  d.configuration = {9, USB_CONFIGURATION_DESCRIPTOR_TYPE};
  Put16(d.configuration, total);
  d.configuration.insert(d.configuration.end(), {1, 1, 0, 0x80, 50});
  d.configuration.insert(d.configuration.end(),
                         {9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, static_cast<UCHAR>(endpoints.size()), 0xFF, 0, 0, 0});
  for (auto [address, maxPacket] : endpoints) {
    d.configuration.insert(d.configuration.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, address, USB_ENDPOINT_TYPE_BULK});
    Put16(d.configuration, maxPacket);
    d.configuration.push_back(0);
    if (super) d.configuration.insert(d.configuration.end(), {6, USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR_TYPE, 0, 0, 0, 0});
  }
  if (bcdUsb >= 0x0201) {
    d.bos = {5, USB_BOS_DESCRIPTOR_TYPE};
    Put16(d.bos, static_cast<USHORT>(5 + 7 + (super ? 10 : 0)));
    d.bos.push_back(super ? 2 : 1);
    d.bos.insert(d.bos.end(), {7, USB_DEVICE_CAPABILITY_DESCRIPTOR_TYPE, USB_DEVICE_CAPABILITY_USB20_EXTENSION, 2, 0, 0, 0});
    if (super)
      d.bos.insert(d.bos.end(), {10, USB_DEVICE_CAPABILITY_DESCRIPTOR_TYPE, USB_DEVICE_CAPABILITY_SUPERSPEED_USB, 0,
                                 0x0E, 0, 1, 0x0A, 0xFF, 0x07});
  }
  d.strings = {{1, u"Scripted Maker"}, {2, u"Scripted Link"}, {3, u"SN0001"}};
  return d;
}

ScriptedUsbDevice::ScriptedUsbDevice(int fd, UsbSpeed maxSpeed, ScriptedDescriptors descriptors)
    : descriptors_(std::move(descriptors)), port_(fd, maxSpeed, *this) {}

USHORT ScriptedUsbDevice::Ep0MaxPacket() const {
  UCHAR field = descriptors_.device.size() > 7 ? descriptors_.device[7] : 8;
  return port_.Speed() == UsbSpeed::Super ? static_cast<USHORT>(1u << (field & 0x0F)) : field;
}

void ScriptedUsbDevice::GrantAll() {
  for (UCHAR ep = 1; ep < 16; ++ep) port_.GrantOut(ep, kCreditPerGrant);
}

void ScriptedUsbDevice::OnBusReset(UsbSpeed) { GrantAll(); }

std::vector<std::string> ScriptedUsbDevice::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ScriptedUsbDevice::WaitForRequest(const std::string& prefix) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kDeadline, [&] {
    for (const auto& r : requests_)
      if (r.rfind(prefix, 0) == 0) return true;
    return false;
  });
}

std::vector<std::vector<uint8_t>> ScriptedUsbDevice::OutPackets(UCHAR ep) const {
  std::lock_guard lock(mutex_);
  auto it = outPackets_.find(ep);
  return it == outPackets_.end() ? std::vector<std::vector<uint8_t>>{} : it->second;
}

uint64_t ScriptedUsbDevice::OutBytes(UCHAR ep) const {
  std::lock_guard lock(mutex_);
  auto it = outBytes_.find(ep);
  return it == outBytes_.end() ? 0 : it->second;
}

void ScriptedUsbDevice::CountOnly(UCHAR ep) {
  std::lock_guard lock(mutex_);
  countOnly_.insert(ep);
  outPackets_.erase(ep);
}

bool ScriptedUsbDevice::WaitForOutBytes(UCHAR ep, uint64_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kDeadline, [&] { return outBytes_[ep] >= count; });
}

bool ScriptedUsbDevice::WaitForOutPackets(UCHAR ep, size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kDeadline, [&] { return outPackets_[ep].size() >= count; });
}

void ScriptedUsbDevice::QueueIn(UCHAR ep, std::vector<uint8_t> data, USHORT maxPacket, bool zeroLengthEnd) {
  port_.QueueIn(ep, std::move(data), maxPacket, zeroLengthEnd, nullptr);
}

void ScriptedUsbDevice::Echo(UCHAR outEp, UCHAR inEp, USHORT maxPacket) {
  std::lock_guard lock(mutex_);
  echo_[outEp] = {inEp, maxPacket};
}

void ScriptedUsbDevice::SetSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

void ScriptedUsbDevice::Record(const std::string& entry) {
  std::lock_guard lock(mutex_);
  requests_.push_back(entry);
  changed_.notify_all();
}

void ScriptedUsbDevice::OnSuspend() { Record("suspend"); }
void ScriptedUsbDevice::OnResume() { Record("resume"); }

void ScriptedUsbDevice::OnDisconnect() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  changed_.notify_all();
}

bool ScriptedUsbDevice::WaitForUnplug(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return unplugged_; });
}

void ScriptedUsbDevice::OnOutData(uint8_t ep) {
  uint32_t taken = 0;
  {
    std::lock_guard lock(mutex_);
    auto echo = echo_.find(ep);
    const bool countOnly = countOnly_.count(ep) != 0;
    while (auto p = port_.PopOut(ep)) {
      outBytes_[ep] += p->Bytes().size();
      ++taken;
      if (countOnly) continue;
      std::vector<uint8_t> bytes(p->Bytes().begin(), p->Bytes().end());
      if (echo != echo_.end()) {
        port_.QueueIn(echo->second.first, std::move(bytes), echo->second.second, false, nullptr);
      } else {
        outPackets_[ep].push_back(std::move(bytes));
      }
    }
    changed_.notify_all();
  }
  port_.GrantOut(ep, taken);
}

void ScriptedUsbDevice::AnswerIn(const std::vector<UCHAR>& bytes, USHORT length) {
  size_t size = std::min<size_t>(bytes.size(), length);
  USHORT mp = Ep0MaxPacket();
  size_t offset = 0;
  do {
    size_t piece = std::min<size_t>(mp, size - offset);
    port_.ControlIn(std::span<const uint8_t>(bytes.data() + offset, piece));
    offset += piece;
    // A data stage shorter than asked for that ends on a full packet ends with a zero-length one.
    if (offset == size && piece == mp && size < length) port_.ControlIn({});
  } while (offset < size);
  port_.ControlAck();
}

std::vector<UCHAR> ScriptedUsbDevice::StringDescriptor(UCHAR index) const {
  if (index == 0) return {4, USB_STRING_DESCRIPTOR_TYPE, 0x09, 0x04};
  auto it = descriptors_.strings.find(index);
  if (it == descriptors_.strings.end()) return {};
  std::vector<UCHAR> d = {static_cast<UCHAR>(2 + it->second.size() * 2), USB_STRING_DESCRIPTOR_TYPE};
  for (char16_t c : it->second) Put16(d, c);
  return d;
}

bool ScriptedUsbDevice::GetDescriptor(UCHAR type, UCHAR index, USHORT length) {
  std::vector<UCHAR> bytes;
  switch (type) {
    case USB_DEVICE_DESCRIPTOR_TYPE: bytes = descriptors_.device; break;
    case USB_CONFIGURATION_DESCRIPTOR_TYPE: bytes = index == 0 ? descriptors_.configuration : bytes; break;
    case USB_BOS_DESCRIPTOR_TYPE: bytes = descriptors_.bos; break;
    case USB_STRING_DESCRIPTOR_TYPE: bytes = StringDescriptor(index); break;
  }
  if (bytes.empty()) return false;
  AnswerIn(bytes, length);
  return true;
}

void ScriptedUsbDevice::OnSetup(const cable::SetupBytes& setup, std::vector<uint8_t> outData) {
  UCHAR type = setup[0], request = setup[1];
  auto value = static_cast<USHORT>(setup[2] | setup[3] << 8);
  auto index = static_cast<USHORT>(setup[4] | setup[5] << 8);
  char text[64];
  std::snprintf(text, sizeof text, "%02x %02x %04x %04x %04x", type, request, value, index, cable::SetupLength(setup));
  std::string entry = text;
  if (!outData.empty()) entry += " data=" + Hex(outData);
  // A held request is stored before it is recorded: whoever saw it recorded may answer it at once.
  bool answerNow;
  {
    std::lock_guard lock(mutex_);
    answerNow = !silent_ && !holdNext_;
    if (!silent_ && holdNext_) {
      holdNext_ = false;
      held_ = setup;
    }
  }
  Record(entry);
  if (answerNow) Answer(setup);
}

void ScriptedUsbDevice::HoldNextAnswer() {
  std::lock_guard lock(mutex_);
  holdNext_ = true;
}

void ScriptedUsbDevice::AnswerHeld() {
  std::optional<cable::SetupBytes> setup;
  {
    std::lock_guard lock(mutex_);
    setup.swap(held_);
  }
  if (setup) Answer(*setup);
}

void ScriptedUsbDevice::Answer(const cable::SetupBytes& setup) {
  UCHAR type = setup[0], request = setup[1];
  auto value = static_cast<USHORT>(setup[2] | setup[3] << 8);
  auto index = static_cast<USHORT>(setup[4] | setup[5] << 8);
  bool answered = true;
  if (type == 0x80 && request == USB_REQUEST_GET_DESCRIPTOR) {
    answered = GetDescriptor(static_cast<UCHAR>(value >> 8), static_cast<UCHAR>(value), cable::SetupLength(setup));
    if (!answered) port_.ControlStall();
    return;
  }
  if (type == 0x02 && request == USB_REQUEST_CLEAR_FEATURE && value == USB_FEATURE_ENDPOINT_STALL) {
    auto ep = static_cast<UCHAR>(index);
    port_.SetHalt(ep, false);
    if (cable::IsDataOutEndpoint(ep)) port_.GrantOut(ep, kCreditPerGrant);
    port_.ControlAck();
    return;
  }
  bool known = type == 0x00 && (request == USB_REQUEST_SET_ADDRESS || request == USB_REQUEST_SET_CONFIGURATION ||
                                request == USB_REQUEST_SET_SEL || request == USB_REQUEST_ISOCH_DELAY);
  if (known) {
    port_.ControlAck();
  } else {
    port_.ControlStall();
  }
}

}  // namespace platform::usbhost::testing
