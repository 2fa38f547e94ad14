#include "usb_descriptor_walker.h"

#include <algorithm>

namespace platform::usb {

UsbDescriptorWalker UsbDescriptorWalker::ForSet(std::span<const UCHAR> bytes) {
  if (bytes.size() < sizeof(USB_BOS_DESCRIPTOR)) return UsbDescriptorWalker({}, true);
  UCHAR length = bytes[0];
  UCHAR type = bytes[1];
  size_t header;
  switch (type) {
    case USB_CONFIGURATION_DESCRIPTOR_TYPE:
    case USB_OTHER_SPEED_CONFIGURATION_DESCRIPTOR_TYPE:
      header = sizeof(USB_CONFIGURATION_DESCRIPTOR);
      break;
    case USB_BOS_DESCRIPTOR_TYPE:
      header = sizeof(USB_BOS_DESCRIPTOR);
      break;
    default:
      return UsbDescriptorWalker({}, true);
  }
  size_t totalLength = static_cast<size_t>(bytes[2] | (bytes[3] << 8));
  if (length < header || totalLength < length) return UsbDescriptorWalker({}, true);
  return UsbDescriptorWalker(bytes.first(std::min(bytes.size(), totalLength)), false);
}

const USB_COMMON_DESCRIPTOR* UsbDescriptorWalker::Next() {
  if (failed_ || offset_ >= bytes_.size()) return nullptr;
  size_t left = bytes_.size() - offset_;
  // A zero length would never move on; a length past the end would read beyond the set.
  if (left < sizeof(USB_COMMON_DESCRIPTOR) || bytes_[offset_] < sizeof(USB_COMMON_DESCRIPTOR) ||
      bytes_[offset_] > left) {
    failed_ = true;
    return nullptr;
  }
  const auto* d = reinterpret_cast<const USB_COMMON_DESCRIPTOR*>(bytes_.data() + offset_);
  offset_ += d->bLength;
  return d;
}

}  // namespace platform::usb
