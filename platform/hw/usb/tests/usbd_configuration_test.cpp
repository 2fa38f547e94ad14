// The USBD configuration routines on descriptor sets as devices give them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/verifier.h"
#include "platform/hw/usb/usbd_configuration.h"
#include "platform/kernel/pool.h"

namespace {

// Configuration 1: interface 0 (alternates 0 and 1, class FF), interface 1 (class 08, protocol 50);
// endpoints: 2 on interface 0 alt 0, 1 on alt 1, 3 on interface 1.
std::vector<UCHAR> TwoInterfaceSet() {
  std::vector<UCHAR> s = {9, 2, 0, 0, 2, 1, 0, 0x80, 50};
  auto interface = [&](UCHAR number, UCHAR alternate, UCHAR endpoints, UCHAR cls, UCHAR protocol) {
    s.insert(s.end(), {9, 4, number, alternate, endpoints, cls, 0, protocol, 0});
    for (UCHAR e = 0; e < endpoints; ++e) s.insert(s.end(), {7, 5, static_cast<UCHAR>(0x81 + e), 2, 0, 2, 0});
  };
  interface(0, 0, 2, 0xFF, 0);
  s.insert(s.end(), {5, 0x24, 1, 2, 3});  // a class descriptor in between
  interface(0, 1, 1, 0xFF, 0);
  interface(1, 0, 3, 0x08, 0x50);
  s[2] = static_cast<UCHAR>(s.size());
  return s;
}

PUSB_CONFIGURATION_DESCRIPTOR AsConfig(std::vector<UCHAR>& s) {
  return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(s.data());
}

TEST(UsbdParseConfigurationDescriptorEx, FindsTheFirstMatchAtOrAfterTheStart) {
  std::vector<UCHAR> set = TwoInterfaceSet();
  PUSB_CONFIGURATION_DESCRIPTOR config = AsConfig(set);
  struct Case {
    LONG number, alternate, cls, subClass, protocol;
    int expectedNumber, expectedAlternate;  // -1: none
  };
  const Case cases[] = {
      {0, 0, -1, -1, -1, 0, 0},   {0, 1, -1, -1, -1, 0, 1}, {1, 0, -1, -1, -1, 1, 0},
      {-1, -1, 0x08, -1, -1, 1, 0}, {-1, -1, -1, -1, 0x50, 1, 0}, {-1, 1, -1, -1, -1, 0, 1},
      {2, -1, -1, -1, -1, -1, -1}, {0, 0, 0x08, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    PUSB_INTERFACE_DESCRIPTOR d =
        USBD_ParseConfigurationDescriptorEx(config, config, c.number, c.alternate, c.cls, c.subClass, c.protocol);
    if (c.expectedNumber < 0) {
      EXPECT_EQ(d, nullptr);
      continue;
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->bInterfaceNumber, c.expectedNumber);
    EXPECT_EQ(d->bAlternateSetting, c.expectedAlternate);
  }
  // Searching on from just past the first interface skips it.
  PUSB_INTERFACE_DESCRIPTOR first = USBD_ParseConfigurationDescriptorEx(config, config, 0, -1, -1, -1, -1);
  PUSB_INTERFACE_DESCRIPTOR next =
      USBD_ParseConfigurationDescriptorEx(config, reinterpret_cast<PUCHAR>(first) + first->bLength, 0, -1, -1, -1, -1);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->bAlternateSetting, 1);
}

TEST(UsbdParseConfigurationDescriptorEx, StaysInsideTheSetAndItsTotalLength) {
  std::vector<UCHAR> set = TwoInterfaceSet();
  // wTotalLength ends the set before interface 1: it is not found although the bytes follow.
  set[2] = 9 + 9 + 14 + 5 + 9 + 7;
  PUSB_CONFIGURATION_DESCRIPTOR config = AsConfig(set);
  EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(config, config, 1, -1, -1, -1, -1), nullptr);
  // A descriptor of length 0 ends the walk instead of looping.
  std::vector<UCHAR> broken = TwoInterfaceSet();
  broken[9] = 0;
  EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(AsConfig(broken), AsConfig(broken), 0, 0, -1, -1, -1), nullptr);
  platform::ScopedVerifierCapture capture;
  EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(config, set.data() + set.size() + 4, 0, -1, -1, -1, -1), nullptr);
  EXPECT_EQ(capture.Failures().size(), 1u);
}

TEST(UsbdCreateConfigurationRequestEx, SizesEachInterfaceForItsEndpointsAndPointsTheListAtThem) {
  std::vector<UCHAR> set = TwoInterfaceSet();
  PUSB_CONFIGURATION_DESCRIPTOR config = AsConfig(set);
  USBD_INTERFACE_LIST_ENTRY list[3] = {};
  list[0].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(config, config, 0, 0, -1, -1, -1);
  list[1].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(config, config, 1, 0, -1, -1, -1);
  PURB urb = USBD_CreateConfigurationRequestEx(config, list);
  ASSERT_NE(urb, nullptr);
  const size_t expected = offsetof(_URB_SELECT_CONFIGURATION, Interface) + GET_USBD_INTERFACE_SIZE(2) +
                          GET_USBD_INTERFACE_SIZE(3);
  EXPECT_EQ(urb->UrbHeader.Length, expected);
  EXPECT_EQ(urb->UrbHeader.Function, URB_FUNCTION_SELECT_CONFIGURATION);
  EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationDescriptor, config);
  ASSERT_EQ(list[0].Interface, &urb->UrbSelectConfiguration.Interface);
  EXPECT_EQ(reinterpret_cast<PUCHAR>(list[1].Interface), reinterpret_cast<PUCHAR>(list[0].Interface) + 24 + 2 * 24);
  EXPECT_EQ(list[0].Interface->Length, 24 + 2 * 24);
  EXPECT_EQ(list[1].Interface->InterfaceNumber, 1);
  EXPECT_EQ(list[1].Interface->NumberOfPipes, 3u);
  EXPECT_EQ(list[1].Interface->Pipes[2].MaximumTransferSize, static_cast<ULONG>(USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE));
  EXPECT_EQ(list[1].Interface->Pipes[2].PipeHandle, nullptr);
  ExFreePool(urb);
}

}  // namespace
