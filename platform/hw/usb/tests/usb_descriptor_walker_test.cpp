#include "platform/hw/usb/usb_descriptor_walker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace platform::usb {
namespace {

template <class T>
void Append(std::vector<UCHAR>& out, const T& d) {
  const auto* p = reinterpret_cast<const UCHAR*>(&d);
  out.insert(out.end(), p, p + sizeof d);
}

// The bridge's SuperSpeed configuration: one vendor interface, eight endpoints, each followed by
// its companion.
std::vector<UCHAR> SuperSpeedConfiguration() {
  std::vector<UCHAR> out;
  Append(out, USB_CONFIGURATION_DESCRIPTOR{9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 122, 1, 1, 0,
                                           0xC0, 1});
  Append(out, USB_INTERFACE_DESCRIPTOR{9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, 8, 0xFF, 0, 0, 0});
  const UCHAR addresses[] = {0x01, 0x82, 0x03, 0x84, 0x04, 0x83, 0x02, 0x81};
  for (int i = 0; i < 8; ++i) {
    bool bulk = i < 4;
    Append(out, USB_ENDPOINT_DESCRIPTOR{7, USB_ENDPOINT_DESCRIPTOR_TYPE, addresses[i],
                                        UCHAR(bulk ? USB_ENDPOINT_TYPE_BULK
                                                   : USB_ENDPOINT_TYPE_INTERRUPT),
                                        USHORT(bulk ? 1024 : 64), UCHAR(bulk ? 0 : 4)});
    USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR companion{};
    companion.bLength = 6;
    companion.bDescriptorType = USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR_TYPE;
    Append(out, companion);
  }
  return out;
}

TEST(UsbDescriptorWalker, WalksAWellFormedConfiguration) {
  std::vector<UCHAR> set = SuperSpeedConfiguration();
  ASSERT_EQ(set.size(), 122u);
  set.resize(200, 0xEE);  // bytes past wTotalLength are not part of the set

  auto walker = UsbDescriptorWalker::ForSet(set);
  EXPECT_EQ(walker.Bound(), 122u);
  std::vector<UCHAR> endpoints;
  int companions = 0;
  while (const USB_COMMON_DESCRIPTOR* d = walker.Next()) {
    if (d->bDescriptorType == USB_ENDPOINT_DESCRIPTOR_TYPE)
      endpoints.push_back(reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(d)->bEndpointAddress);
    companions += d->bDescriptorType == USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR_TYPE;
  }
  EXPECT_FALSE(walker.Failed());
  EXPECT_EQ(endpoints, (std::vector<UCHAR>{0x01, 0x82, 0x03, 0x84, 0x04, 0x83, 0x02, 0x81}));
  EXPECT_EQ(companions, 8);

  auto typed = UsbDescriptorWalker::ForSet(set);
  const auto* e = typed.NextOfType<USB_ENDPOINT_DESCRIPTOR>(USB_ENDPOINT_DESCRIPTOR_TYPE);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->wMaxPacketSize, 1024);
}

TEST(UsbDescriptorWalker, RefusesMalformedSets) {
  struct Case {
    const char* what;
    size_t at;  // byte to change, counted from the start of the set
    UCHAR value;
    bool refusedUpFront;
  } cases[] = {
      {"zero-length descriptor", 18, 0, false},
      {"one-byte descriptor", 18, 1, false},
      {"descriptor overrunning wTotalLength", 18 + 13 * 7, 40, false},
      {"wTotalLength shorter than the header", 2, 8, true},
      {"header too short for a configuration", 0, 5, true},
      {"not a configuration", 1, USB_DEVICE_DESCRIPTOR_TYPE, true},
  };
  for (const Case& c : cases) {
    std::vector<UCHAR> set = SuperSpeedConfiguration();
    set[c.at] = c.value;
    auto walker = UsbDescriptorWalker::ForSet(set);
    size_t seen = 0;
    while (walker.Next()) ++seen;
    EXPECT_TRUE(walker.Failed()) << c.what;
    if (c.refusedUpFront) { EXPECT_EQ(seen, 0u) << c.what; }
  }
}

TEST(UsbDescriptorWalker, StopsAtTheEndOfAShortBufferAndAtTooShortStructures) {
  std::vector<UCHAR> set = SuperSpeedConfiguration();
  set.resize(50);  // a read that stopped inside the third endpoint descriptor
  auto walker = UsbDescriptorWalker::ForSet(set);
  while (walker.Next()) {
  }
  EXPECT_TRUE(walker.Failed());

  // An endpoint descriptor too short to hold an endpoint's fields is never handed out as one.
  std::vector<UCHAR> shortEndpoint = SuperSpeedConfiguration();
  shortEndpoint[18] = 4;  // the first endpoint claims 4 bytes
  auto typed = UsbDescriptorWalker::ForSet(shortEndpoint);
  EXPECT_EQ(typed.NextOfType<USB_ENDPOINT_DESCRIPTOR>(USB_ENDPOINT_DESCRIPTOR_TYPE), nullptr);
  EXPECT_TRUE(typed.Failed());
}

TEST(UsbDescriptors, SetupPacketFieldsSitWhereTheBusPutsThem) {
  const UCHAR bytes[8] = {0x82, USB_REQUEST_GET_STATUS, 0x34, 0x12, 0x81, 0x00, 2, 0};
  USB_DEFAULT_PIPE_SETUP_PACKET setup;
  std::memcpy(&setup, bytes, sizeof setup);
  EXPECT_EQ(setup.bmRequestType.s.Dir, BMREQUEST_DEVICE_TO_HOST);
  EXPECT_EQ(setup.bmRequestType.s.Type, BMREQUEST_STANDARD);
  EXPECT_EQ(setup.bmRequestType.s.Recipient, BMREQUEST_TO_ENDPOINT);
  EXPECT_EQ(setup.wValue.W, 0x1234);
  EXPECT_EQ(setup.wValue.HiByte, 0x12);
  EXPECT_EQ(setup.wIndex.LowByte, 0x81);
  EXPECT_EQ(setup.wLength, 2);

  USB_DEVICE_CAPABILITY_USB20_EXTENSION_DESCRIPTOR usb20{};
  usb20.bmAttributes.AsUlong = 0x00000002;
  EXPECT_EQ(usb20.bmAttributes.LPMCapable, 1u);
  USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR companion{};
  companion.bmAttributes.AsUchar = 0x1F;
  EXPECT_EQ(companion.bmAttributes.Bulk.MaxStreams, 31);
}

}  // namespace
}  // namespace platform::usb
