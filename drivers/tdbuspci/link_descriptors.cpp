#include "link_descriptors.h"

#include <cstring>

namespace {

constexpr USHORT kLinkVendorId = 0x10B5;
constexpr USHORT kLinkProductId = 0x5316;
constexpr ULONG kEndpointSize = 7;
constexpr ULONG kCompanionSize = 6;
constexpr ULONG kHeadSize = 9 + 9;
constexpr ULONG kSuperSpeedTotal = kHeadSize + kLinkEndpointCount * (kEndpointSize + kCompanionSize);  // 122
constexpr ULONG kHighSpeedTotal = kHeadSize + kLinkEndpointCount * kEndpointSize;                      // 74

enum Speed { kFull, kHigh, kSuper };

USB_DEVICE_DESCRIPTOR deviceDescriptor = {18, USB_DEVICE_DESCRIPTOR_TYPE, 0x0200, 0xFF, 0, 0, 64,
                                          kLinkVendorId, kLinkProductId, 0x0100, 1, 2, 0, 1};
USB_DEVICE_QUALIFIER_DESCRIPTOR deviceQualifier = {10, USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE, 0x0200, 0xFF, 0, 0, 64, 1, 0};
UCHAR languageIds[4] = {4, USB_STRING_DESCRIPTOR_TYPE, 0x09, 0x04};

alignas(4) UCHAR fullSpeedConfiguration[kHighSpeedTotal];
alignas(4) UCHAR highSpeedConfiguration[kHighSpeedTotal];
alignas(4) UCHAR superSpeedConfiguration[kSuperSpeedTotal];

UDEV_DESCRIPTOR_SET descriptorSet;

USHORT BulkPacketSize(Speed speed) { return speed == kSuper ? 1024 : speed == kHigh ? 512 : 64; }

// Writes one configuration and returns its length; wTotalLength and bNumEndpoints stay 0 until
// FillConfigurationLengths, as the start fills them.
ULONG BuildConfiguration(PUCHAR out, Speed speed) {
  const UCHAR head[kHeadSize] = {9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 1, 1, 0, 0xC0, 1,
                                 9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, 0, 0xFF, 0, 0, 0};
  std::memcpy(out, head, sizeof head);
  ULONG at = sizeof head;
  for (UCHAR address : kEndpointOrder) {
    bool interrupt = IsInterruptEndpoint(address);
    USHORT packet = interrupt ? 64 : BulkPacketSize(speed);
    const UCHAR endpoint[kEndpointSize] = {7, USB_ENDPOINT_DESCRIPTOR_TYPE, address, static_cast<UCHAR>(interrupt ? 3 : 2),
                                           static_cast<UCHAR>(packet), static_cast<UCHAR>(packet >> 8), 0};
    std::memcpy(out + at, endpoint, sizeof endpoint);
    at += sizeof endpoint;
    if (speed == kSuper) {
      const UCHAR companion[kCompanionSize] = {6, USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR_TYPE, 0, 0, 0, 0};
      std::memcpy(out + at, companion, sizeof companion);
      at += sizeof companion;
    }
  }
  return at;
}

// Builds the static table once, when the driver is loaded.
struct DescriptorTable {
  DescriptorTable() {
    BuildConfiguration(fullSpeedConfiguration, kFull);
    BuildConfiguration(highSpeedConfiguration, kHigh);
    BuildConfiguration(superSpeedConfiguration, kSuper);
    descriptorSet.DeviceDescriptor = &deviceDescriptor;
    descriptorSet.DeviceQualifier = &deviceQualifier;
    descriptorSet.FullSpeedConfiguration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(fullSpeedConfiguration);
    descriptorSet.HighSpeedConfiguration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(highSpeedConfiguration);
    descriptorSet.SuperSpeedConfiguration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(superSpeedConfiguration);
    descriptorSet.LanguageIds = reinterpret_cast<PUSB_STRING_DESCRIPTOR>(languageIds);
    descriptorSet.Strings[0] = "Korvel Corp.";
    descriptorSet.Strings[1] = "USB 3.0 Remote Link Adapter";
    SetInterruptInterval(4);
  }
} descriptorTable;

template <size_t N>
VOID SetIntervalIn(UCHAR (&configuration)[N], UCHAR interval) {
  for (ULONG at = kHeadSize; at + kEndpointSize <= N; at += configuration[at]) {
    if (configuration[at + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE && IsInterruptEndpoint(configuration[at + 2]))
      configuration[at + 6] = interval;
  }
}

template <size_t N>
VOID SetLengths(UCHAR (&configuration)[N]) {
  configuration[2] = static_cast<UCHAR>(N);
  configuration[3] = static_cast<UCHAR>(N >> 8);
  configuration[9 + 4] = kLinkEndpointCount;
}

}  // namespace

const UCHAR kEndpointOrder[kLinkEndpointCount] = {0x01, 0x82, 0x03, 0x84, 0x04, 0x83, 0x02, 0x81};

PUDEV_DESCRIPTOR_SET LinkDescriptorSet() { return &descriptorSet; }

VOID SetInterruptInterval(UCHAR interval) {
  SetIntervalIn(fullSpeedConfiguration, interval);
  SetIntervalIn(highSpeedConfiguration, interval);
  SetIntervalIn(superSpeedConfiguration, interval);
}

VOID FillConfigurationLengths() {
  SetLengths(fullSpeedConfiguration);
  SetLengths(highSpeedConfiguration);
  SetLengths(superSpeedConfiguration);
}
