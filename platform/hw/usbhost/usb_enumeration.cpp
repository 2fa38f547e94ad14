#include "usb_enumeration.h"

#include <cstring>
#include <future>

#include "../../base/debug_log.h"
#include "../usb/usb_descriptor_walker.h"

namespace platform::usbhost {

using cable::CableHostPort;
using cable::CableStatus;
using cable::UsbSpeed;

CableHostPort::Result ControlTransferSync(CableHostPort& port, const cable::SetupBytes& setup,
                                          std::vector<uint8_t> outData, uint16_t ep0MaxPacket,
                                          std::chrono::milliseconds timeout) {
  auto done = std::make_shared<std::promise<CableHostPort::Result>>();
  std::future<CableHostPort::Result> result = done->get_future();
  uint64_t id = port.SubmitControl(setup, std::move(outData), ep0MaxPacket,
                                   [done](CableHostPort::Result r) { done->set_value(std::move(r)); });
  if (result.wait_for(timeout) == std::future_status::timeout) {
    DebugLog::Write("usbhub: a control request timed out\n");
    port.Cancel(id);
  }
  // Every transfer ends exactly once: with its answer, its cancellation, or when the device
  // leaves or the cable goes.
  return result.get();
}

cable::SetupBytes MakeSetup(UCHAR requestType, UCHAR request, USHORT value, USHORT index, USHORT length) {
  return {requestType,
          request,
          static_cast<uint8_t>(value),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(index),
          static_cast<uint8_t>(index >> 8),
          static_cast<uint8_t>(length),
          static_cast<uint8_t>(length >> 8)};
}

namespace {

constexpr UCHAR kStandardIn = 0x80;
constexpr UCHAR kStandardOut = 0x00;
constexpr USHORT kEnglishUs = 0x0409;

class Enumeration {
 public:
  Enumeration(CableHostPort& port, UsbSpeed speed, std::chrono::milliseconds requestTimeout)
      : port_(port), requestTimeout_(requestTimeout) {
    device_.speed = speed;
    // Until the device descriptor says otherwise: the largest packet the speed allows on
    // endpoint 0 at SuperSpeed and high speed, the smallest at full speed.
    device_.ep0MaxPacket = speed == UsbSpeed::Super ? 512 : speed == UsbSpeed::High ? 64 : 8;
  }

  std::optional<EnumeratedDevice> Run(UCHAR address) {
    if (!port_.ResetPort()) return Fail("the port could not be reset");
    std::vector<uint8_t> head;
    if (!GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 8, &head) || head.size() < 8 ||
        head[1] != USB_DEVICE_DESCRIPTOR_TYPE)
      return Fail("the device descriptor could not be read");
    if (!TakeEndpointZeroSize(head[7])) return Fail("endpoint 0's packet size is not valid for the speed");
    if (!Request(kStandardOut, USB_REQUEST_SET_ADDRESS, address, 0)) return Fail("SET_ADDRESS failed");
    device_.address = address;
    if (!ReadDeviceDescriptor()) return Fail("the device descriptor is not valid");
    if (device_.device.bcdUSB >= 0x0201 || device_.speed == UsbSpeed::Super) ReadSet(USB_BOS_DESCRIPTOR_TYPE, &device_.bos);
    if (!ReadSet(USB_CONFIGURATION_DESCRIPTOR_TYPE, &device_.configuration))
      return Fail("the configuration descriptor set is not valid");
    ReadStrings();
    if (device_.speed == UsbSpeed::Super && !SuperSpeedTimings()) return Fail("SET_SEL or SET_ISOCH_DELAY failed");
    return device_;
  }

 private:
  std::optional<EnumeratedDevice> Fail(const char* why) {
    DebugLog::Write(std::string("usbhub: enumeration failed: ") + why + "\n");
    return std::nullopt;
  }

  bool Request(UCHAR type, UCHAR request, USHORT value, USHORT index, std::vector<uint8_t> data = {}) {
    auto setup = MakeSetup(type, request, value, index, static_cast<USHORT>(data.size()));
    return ControlTransferSync(port_, setup, std::move(data), device_.ep0MaxPacket, requestTimeout_).status == CableStatus::Success;
  }

  bool GetDescriptor(UCHAR type, UCHAR index, USHORT language, USHORT length, std::vector<uint8_t>* out) {
    auto setup = MakeSetup(kStandardIn, USB_REQUEST_GET_DESCRIPTOR, USB_DESCRIPTOR_MAKE_TYPE_AND_INDEX(type, index),
                           language, length);
    CableHostPort::Result r = ControlTransferSync(port_, setup, {}, device_.ep0MaxPacket, requestTimeout_);
    if (r.status != CableStatus::Success) return false;
    *out = std::move(r.data);
    return true;
  }

  bool TakeEndpointZeroSize(UCHAR bMaxPacketSize0) {
    switch (device_.speed) {
      case UsbSpeed::Super:
        // An exponent at SuperSpeed: 2^9 = 512 bytes is the only valid size.
        if (bMaxPacketSize0 != 9) return false;
        device_.ep0MaxPacket = 512;
        return true;
      case UsbSpeed::High:
        if (bMaxPacketSize0 != 64) return false;
        device_.ep0MaxPacket = 64;
        return true;
      case UsbSpeed::Full:
        if (bMaxPacketSize0 != 8 && bMaxPacketSize0 != 16 && bMaxPacketSize0 != 32 && bMaxPacketSize0 != 64)
          return false;
        device_.ep0MaxPacket = bMaxPacketSize0;
        return true;
    }
    return false;
  }

  bool ReadDeviceDescriptor() {
    std::vector<uint8_t> bytes;
    if (!GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, sizeof(USB_DEVICE_DESCRIPTOR), &bytes)) return false;
    if (bytes.size() < sizeof(USB_DEVICE_DESCRIPTOR) || bytes[0] < sizeof(USB_DEVICE_DESCRIPTOR) ||
        bytes[1] != USB_DEVICE_DESCRIPTOR_TYPE || bytes[7] != MaxPacketFieldSeen())
      return false;
    std::memcpy(&device_.device, bytes.data(), sizeof(USB_DEVICE_DESCRIPTOR));
    return device_.device.bNumConfigurations >= 1;
  }
  UCHAR MaxPacketFieldSeen() const {
    return device_.speed == UsbSpeed::Super ? 9 : static_cast<UCHAR>(device_.ep0MaxPacket);
  }

  // A configuration or BOS set: its header first for wTotalLength, then the whole set, which must
  // walk cleanly.
  bool ReadSet(UCHAR type, std::vector<UCHAR>* out) {
    std::vector<uint8_t> header;
    constexpr USHORT kHeader = 4;  // bLength, bDescriptorType, wTotalLength
    if (!GetDescriptor(type, 0, 0, type == USB_BOS_DESCRIPTOR_TYPE ? sizeof(USB_BOS_DESCRIPTOR)
                                                                   : sizeof(USB_CONFIGURATION_DESCRIPTOR),
                       &header) ||
        header.size() < kHeader || header[1] != type)
      return false;
    auto total = static_cast<USHORT>(header[2] | header[3] << 8);
    std::vector<uint8_t> set;
    if (!GetDescriptor(type, 0, 0, total, &set) || set.size() != total) return false;
    auto walker = usb::UsbDescriptorWalker::ForSet(set);
    while (walker.Next() != nullptr) {
    }
    if (walker.Failed() || walker.Bound() != total) return false;
    *out = std::move(set);
    return true;
  }

  std::u16string ReadString(UCHAR index) {
    std::vector<uint8_t> bytes;
    if (index == 0 || !GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, device_.languageId, 255, &bytes)) return {};
    if (bytes.size() < 2 || bytes[1] != USB_STRING_DESCRIPTOR_TYPE) return {};
    size_t length = std::min<size_t>(bytes[0], bytes.size());
    std::u16string text;
    for (size_t i = 2; i + 1 < length; i += 2) text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    return text;
  }

  void ReadStrings() {
    const USB_DEVICE_DESCRIPTOR& d = device_.device;
    if (d.iManufacturer == 0 && d.iProduct == 0 && d.iSerialNumber == 0) return;
    std::vector<uint8_t> languages;
    if (!GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, 0, 0, 255, &languages) || languages.size() < 4 ||
        languages[1] != USB_STRING_DESCRIPTOR_TYPE)
      return;
    device_.languageId = kEnglishUs;
    bool english = false;
    for (size_t i = 2; i + 1 < std::min<size_t>(languages[0], languages.size()); i += 2)
      english |= (languages[i] | languages[i + 1] << 8) == kEnglishUs;
    if (!english) device_.languageId = static_cast<USHORT>(languages[2] | languages[3] << 8);
    device_.manufacturer = ReadString(d.iManufacturer);
    device_.product = ReadString(d.iProduct);
    device_.serialNumber = ReadString(d.iSerialNumber);
  }

  // The exit latencies of the BOS set's SuperSpeed capability go to the device with SET_SEL
  // (U1 SEL, U1 PEL, U2 SEL, U2 PEL), then the isochronous delay.
  bool SuperSpeedTimings() {
    UCHAR u1 = 0;
    USHORT u2 = 0;
    if (!device_.bos.empty()) {
      auto walker = usb::UsbDescriptorWalker::ForSet(device_.bos);
      while (auto* cap = walker.NextOfType<USB_DEVICE_CAPABILITY_DESCRIPTOR>(USB_DEVICE_CAPABILITY_DESCRIPTOR_TYPE)) {
        if (cap->bDevCapabilityType != USB_DEVICE_CAPABILITY_SUPERSPEED_USB ||
            cap->bLength < sizeof(USB_DEVICE_CAPABILITY_SUPERSPEED_USB_DESCRIPTOR))
          continue;
        auto* ss = reinterpret_cast<const USB_DEVICE_CAPABILITY_SUPERSPEED_USB_DESCRIPTOR*>(cap);
        u1 = ss->bU1DevExitLat;
        u2 = ss->wU2DevExitLat;
      }
    }
    std::vector<uint8_t> sel = {u1, u1, static_cast<uint8_t>(u2), static_cast<uint8_t>(u2 >> 8),
                                static_cast<uint8_t>(u2), static_cast<uint8_t>(u2 >> 8)};
    return Request(kStandardOut, USB_REQUEST_SET_SEL, 0, 0, std::move(sel)) &&
           Request(kStandardOut, USB_REQUEST_ISOCH_DELAY, kIsochDelayNs, 0);
  }

  CableHostPort& port_;
  const std::chrono::milliseconds requestTimeout_;
  EnumeratedDevice device_;
};

}  // namespace

std::optional<EnumeratedDevice> EnumerateDevice(CableHostPort& port, UsbSpeed speed, UCHAR address,
                                                std::chrono::milliseconds requestTimeout) {
  return Enumeration(port, speed, requestTimeout).Run(address);
}

}  // namespace platform::usbhost
