// Walks arbitrary bytes as a descriptor set: every descriptor handed out lies whole inside the
// buffer, and the walk ends.
#include <cstdint>
#include <cstdlib>

#include "platform/hw/usb/usb_descriptor_walker.h"

using platform::usb::UsbDescriptorWalker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const UCHAR> bytes(data, size);
  auto inside = [&](const void* p, size_t length) {
    auto* b = static_cast<const uint8_t*>(p);
    if (b < data || b + length > data + size) std::abort();
  };

  auto walker = UsbDescriptorWalker::ForSet(bytes);
  if (walker.Bound() > size) std::abort();
  size_t steps = 0;
  while (const USB_COMMON_DESCRIPTOR* d = walker.Next()) {
    inside(d, d->bLength);
    if (++steps > size) std::abort();  // every step moves at least two bytes
  }

  auto typed = UsbDescriptorWalker::ForSet(bytes);
  while (const auto* e = typed.NextOfType<USB_ENDPOINT_DESCRIPTOR>(USB_ENDPOINT_DESCRIPTOR_TYPE))
    inside(e, sizeof *e);
  auto strings = UsbDescriptorWalker::ForSet(bytes);
  while (const auto* s = strings.NextOfType<USB_STRING_DESCRIPTOR>(USB_STRING_DESCRIPTOR_TYPE))
    inside(s, s->bLength);
  return 0;
}
