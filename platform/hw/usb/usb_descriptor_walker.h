// A bounded walk over a USB descriptor set as it arrives from a device (a configuration, other-
// speed configuration or BOS descriptor followed by what it contains). The walk never leaves the
// smaller of the buffer and the set's wTotalLength, steps by each descriptor's bLength, and stops
// for good at a descriptor that is shorter than two bytes, runs past the end, or is too short for
// the structure it is read as; Failed() then tells the set was malformed.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>

#include "usb_descriptors.h"

namespace platform::usb {

class UsbDescriptorWalker {
 public:
  // Refuses (an empty, failed walk) a set whose header is not a configuration, other-speed
  // configuration or BOS descriptor, or whose wTotalLength does not cover its own header.
  static UsbDescriptorWalker ForSet(std::span<const UCHAR> bytes);

  // The next descriptor (the header first), or nullptr at the end or at a malformed descriptor.
  const USB_COMMON_DESCRIPTOR* Next();
  // The next descriptor of `type`, long enough to be read as a T; nullptr at the end, or when one
  // of that type is too short (a malformed set).
  template <class T>
  const T* NextOfType(UCHAR type) {
    while (const USB_COMMON_DESCRIPTOR* d = Next()) {
      if (d->bDescriptorType != type) continue;
      if (d->bLength >= MinimumLength<T>()) return reinterpret_cast<const T*>(d);
      failed_ = true;
      return nullptr;
    }
    return nullptr;
  }

  bool Failed() const { return failed_; }
  // Bytes the walk may cover: min(buffer, wTotalLength).
  size_t Bound() const { return bytes_.size(); }

 private:
  UsbDescriptorWalker(std::span<const UCHAR> bytes, bool failed) : bytes_(bytes), failed_(failed) {}

  // A string descriptor may carry no characters at all; every other structure is read whole.
  template <class T>
  static constexpr size_t MinimumLength() {
    return std::is_same_v<T, USB_STRING_DESCRIPTOR> ? offsetof(USB_STRING_DESCRIPTOR, bString)
                                                    : sizeof(T);
  }

  std::span<const UCHAR> bytes_;
  size_t offset_ = 0;
  bool failed_;
};

}  // namespace platform::usb
