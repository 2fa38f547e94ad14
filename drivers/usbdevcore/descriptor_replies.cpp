#include "descriptor_replies.h"

namespace {

// Two capabilities: USB 2.0 extension with link power management, SuperSpeed USB with full, high
// and SuperSpeed, functionality from full speed, U1 exit 4 µs, U2 exit 65 µs.
constexpr UCHAR kBosDescriptorSet[22] = {
    0x05, 0x0F, 0x16, 0x00, 0x02,                                // BOS, 22 bytes, 2 capabilities
    0x07, 0x10, 0x02, 0x02, 0x00, 0x00, 0x00,                    // USB 2.0 extension: LPM
    0x0A, 0x10, 0x03, 0x00, 0x0E, 0x00, 0x01, 0x04, 0x41, 0x00,  // SuperSpeed USB
};

bool Reply(PUDEV_REPLY reply, const VOID* buffer, ULONG length) {
  if (buffer == nullptr) return false;
  reply->Buffer = buffer;
  reply->Length = length;
  return true;
}

bool ConfigurationReply(PUDEV_REPLY reply, PUSB_CONFIGURATION_DESCRIPTOR config) {
  return config != nullptr && Reply(reply, config, config->wTotalLength);
}

bool StringReply(PUDEV_LIBRARY lib, UCHAR index, PUDEV_REPLY reply) {
  if (index >= UDEV_STRING_ENTRIES) return false;
  PUSB_STRING_DESCRIPTOR d = lib->StringDescriptors[index];
  return d != nullptr && Reply(reply, d, d->bLength);
}

}  // namespace

bool ChooseDescriptorReply(PUDEV_LIBRARY lib, const USB_DEFAULT_PIPE_SETUP_PACKET& setup, PUDEV_REPLY reply) {
  PUDEV_DESCRIPTOR_SET set = lib->DescriptorSet;
  PUSB_DEVICE_DESCRIPTOR device = set->DeviceDescriptor;
  switch (setup.wValue.HiByte) {
    case USB_DEVICE_DESCRIPTOR_TYPE:
      return device != nullptr && Reply(reply, device, device->bLength);
    case USB_CONFIGURATION_DESCRIPTOR_TYPE:
      return ConfigurationReply(reply, lib->ActiveConfiguration);
    case USB_OTHER_SPEED_CONFIGURATION_DESCRIPTOR_TYPE:
      return ConfigurationReply(reply, lib->OtherSpeedConfiguration);
    case USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE:
      return set->DeviceQualifier != nullptr && Reply(reply, set->DeviceQualifier, set->DeviceQualifier->bLength);
    case USB_STRING_DESCRIPTOR_TYPE:
      return StringReply(lib, setup.wValue.LowByte, reply);
    case USB_BOS_DESCRIPTOR_TYPE:
      return device != nullptr && static_cast<SHORT>(device->bcdUSB) >= 0x0210 &&
             Reply(reply, kBosDescriptorSet, sizeof kBosDescriptorSet);
    default:
      return false;
  }
}

VOID LimitReplyToRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, PUDEV_REPLY reply) {
  if (reply->Length > setup.wLength) reply->Length = setup.wLength;
}
