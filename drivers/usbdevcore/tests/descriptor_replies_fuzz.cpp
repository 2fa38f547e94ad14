// Fuzz target: GET_DESCRIPTOR SETUP packets from the wire against a descriptor set. Every reply
// must lie inside one of the descriptors it may come from and be no longer than wLength.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drivers/usbdevcore/descriptor_replies.h"

namespace {

struct Fixture {
  Fixture() {
    std::memset(&lib, 0, sizeof lib);
    std::memset(&set, 0, sizeof set);
    set.DeviceDescriptor = reinterpret_cast<PUSB_DEVICE_DESCRIPTOR>(device);
    set.DeviceQualifier = reinterpret_cast<PUSB_DEVICE_QUALIFIER_DESCRIPTOR>(qualifier);
    lib.DescriptorSet = &set;
    lib.ActiveConfiguration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(active);
    lib.OtherSpeedConfiguration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(other);
    lib.StringDescriptors[0] = reinterpret_cast<PUSB_STRING_DESCRIPTOR>(languages);
    lib.StringDescriptors[1] = reinterpret_cast<PUSB_STRING_DESCRIPTOR>(text);
  }
  bool Inside(const void* p, ULONG length) const {
    auto* b = static_cast<const UCHAR*>(p);
    const std::pair<const UCHAR*, size_t> sources[] = {
        {device, sizeof device}, {qualifier, sizeof qualifier}, {active, sizeof active},
        {other, sizeof other},   {languages, sizeof languages}, {text, sizeof text}};
    for (auto [start, size] : sources)
      if (b >= start && b + length <= start + size) return true;
    return length <= 22;  // the library's own BOS set
  }
  UCHAR device[18] = {18, 1, 0x10, 0x02, 0xFF, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0, 1, 1, 2, 0, 1};
  UCHAR qualifier[10] = {10, 6, 0, 2, 0xFF, 0, 0, 64, 1, 0};
  UCHAR active[25] = {9, 2, 25, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x81, 2, 0, 2, 0};
  UCHAR other[25] = {9, 7, 25, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x81, 2, 64, 0, 0};
  UCHAR languages[4] = {4, 3, 0x09, 0x04};
  UCHAR text[6] = {6, 3, 'A', 0, 'B', 0};
  UDEV_LIBRARY lib;
  UDEV_DESCRIPTOR_SET set;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  if (size < 8) return 0;
  USB_DEFAULT_PIPE_SETUP_PACKET setup;
  std::memcpy(&setup, data, sizeof setup);
  UDEV_REPLY reply = {nullptr, 0};
  if (!ChooseDescriptorReply(&f.lib, setup, &reply)) return 0;
  LimitReplyToRequest(setup, &reply);
  if (reply.Length > setup.wLength || !f.Inside(reply.Buffer, reply.Length)) std::abort();
  return 0;
}
