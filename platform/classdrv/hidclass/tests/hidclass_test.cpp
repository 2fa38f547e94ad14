// The HID class driver under a minidriver of a keyboard and a touch screen, through the kernel's
// Plug and Play manager and the collections' handles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <hidpi.h>

#include "platform/classdrv/hidclass/hidport_api.h"
#include "platform/classdrv/hidclass/tests/hid_collection_files.h"
#include "platform/classdrv/hidclass/tests/test_hid_minidriver.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"

namespace {

using namespace platform::kernel;
using namespace platform::kernel::pnp;
using ::testing::Contains;
using ::testing::Not;

std::vector<std::u16string> MultiString(const std::vector<UCHAR>& data) {
  std::vector<std::u16string> strings;
  std::u16string current;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) {
      if (current.empty()) break;
      strings.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return strings;
}

class HidClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    hid_minidriver::Load();
    ASSERT_EQ(hid_minidriver::PlugDevice(&path_), STATUS_SUCCESS);
  }

  void TearDown() override {
    for (HANDLE h : handles_) ZwClose(h);
    if (!path_.empty()) UnplugRootDevice(path_);
    WaitForPnpIdle();
    hid_minidriver::Unload();
  }

  std::vector<std::u16string> Interfaces() { return hid_test::HidInterfaces(); }

  // Opens the collection whose interface name holds `part` ("Col01" keyboard, "Col02" touch).
  HANDLE Open(const std::u16string& part) {
    HANDLE handle = hid_test::OpenHidCollection(part);
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }

  NTSTATUS Control(HANDLE h, ULONG code, void* in, ULONG inLength, void* out, ULONG outLength, ULONG_PTR* got = nullptr) {
    return hid_test::HidControl(h, code, in, inLength, out, outLength, got);
  }

  std::vector<UCHAR> ReadReport(HANDLE h, ULONG length) {
    std::vector<UCHAR> buffer(length);
    IO_STATUS_BLOCK iosb{};
    NTSTATUS status = ZwReadFile(h, nullptr, nullptr, nullptr, &iosb, buffer.data(), length, nullptr, nullptr);
    if (!NT_SUCCESS(status)) return {};
    buffer.resize(iosb.Information);
    return buffer;
  }

  std::u16string path_;
  std::vector<HANDLE> handles_;
};

TEST_F(HidClassTest, EachTopLevelCollectionBecomesARawChildWithTheHidInterface) {
  DeviceNodeInfo device;
  ASSERT_TRUE(QueryDeviceNode(path_, &device));
  EXPECT_EQ(device.state, NodeState::kStarted);
  ASSERT_EQ(device.children.size(), 2u);
  std::vector<std::u16string> hardware[2];
  for (size_t i = 0; i < 2; ++i) {
    DeviceNodeInfo child;
    ASSERT_TRUE(QueryDeviceNode(device.children[i], &child));
    EXPECT_EQ(child.state, NodeState::kStarted) << "a raw collection starts without a driver";
    ULONG type = 0;
    std::vector<UCHAR> data;
    ASSERT_TRUE(ReadInstanceValue(device.children[i], u"HardwareID", &type, &data));
    hardware[i] = MultiString(data);
  }
  EXPECT_THAT(hardware[0], Contains(u"HID\\VID_1234&PID_5678&REV_0100&Col01"));
  EXPECT_THAT(hardware[0], Contains(u"HID_DEVICE_SYSTEM_KEYBOARD"));
  EXPECT_THAT(hardware[1], Contains(u"HID\\VID_1234&PID_5678&Col02"));
  EXPECT_THAT(hardware[1], Contains(u"HID_DEVICE_UP:000D_U:0004"));
  EXPECT_THAT(hardware[1], Not(Contains(u"HID_DEVICE_SYSTEM_KEYBOARD")));
  std::vector<std::u16string> interfaces = Interfaces();
  ASSERT_EQ(interfaces.size(), 2u);
  std::vector<std::string> log = hid_minidriver::TakeLog();
  EXPECT_THAT(log, Contains("GET_DEVICE_DESCRIPTOR"));
  EXPECT_THAT(log, Contains("GET_REPORT_DESCRIPTOR"));
  EXPECT_THAT(log, Contains("GET_DEVICE_ATTRIBUTES"));
}

TEST_F(HidClassTest, CollectionInformationAndPreparsedDataDescribeTheCollection) {
  HANDLE touch = Open(u"Col02");
  ASSERT_NE(touch, nullptr);
  HID_COLLECTION_INFORMATION info{};
  ASSERT_EQ(Control(touch, IOCTL_HID_GET_COLLECTION_INFORMATION, nullptr, 0, &info, sizeof info), STATUS_SUCCESS);
  EXPECT_EQ(info.VendorID, 0x1234);
  EXPECT_EQ(info.ProductID, 0x5678);
  EXPECT_EQ(info.VersionNumber, 0x0100);
  ASSERT_GT(info.DescriptorSize, 0u);
  std::vector<UCHAR> preparsed(info.DescriptorSize);
  EXPECT_EQ(Control(touch, IOCTL_HID_GET_COLLECTION_DESCRIPTOR, nullptr, 0, preparsed.data(), info.DescriptorSize - 1),
            STATUS_INVALID_BUFFER_SIZE);
  ASSERT_EQ(Control(touch, IOCTL_HID_GET_COLLECTION_DESCRIPTOR, nullptr, 0, preparsed.data(), info.DescriptorSize),
            STATUS_SUCCESS);
  HIDP_CAPS caps{};
  ASSERT_EQ(HidP_GetCaps(reinterpret_cast<PHIDP_PREPARSED_DATA>(preparsed.data()), &caps), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(caps.UsagePage, 0x0D);
  EXPECT_EQ(caps.Usage, 0x04);
  EXPECT_EQ(caps.InputReportByteLength, 14);
  EXPECT_EQ(caps.FeatureReportByteLength, 2);
  WCHAR product[64] = {};
  ASSERT_EQ(Control(touch, IOCTL_HID_GET_PRODUCT_STRING, nullptr, 0, product, sizeof product), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(product), u"Test Touch Keyboard");
  EXPECT_EQ(Control(touch, IOCTL_HID_GET_SERIALNUMBER_STRING, nullptr, 0, product, sizeof product), STATUS_NOT_SUPPORTED);
}

TEST_F(HidClassTest, InputReportsReachTheOpensOfTheirOwnCollection) {
  HANDLE keyboard = Open(u"Col01");
  HANDLE touch = Open(u"Col02");
  ASSERT_NE(keyboard, nullptr);
  ASSERT_NE(touch, nullptr);
  // A read waiting before the report arrives gets it as well as one that comes after.
  std::vector<UCHAR> early;
  std::thread reader([&] { early = ReadReport(touch, 14); });
  hid_minidriver::PushInputReport({1, 0, 0, 0x04, 0, 0, 0, 0, 0});
  std::vector<UCHAR> contact = {2, 0x01, 3, 0x00, 0x10, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 1};
  hid_minidriver::PushInputReport(contact);
  reader.join();
  EXPECT_EQ(early, contact) << "the keyboard's report is not the touch screen's";
  EXPECT_EQ(ReadReport(keyboard, 9), (std::vector<UCHAR>{1, 0, 0, 0x04, 0, 0, 0, 0, 0}));
  // Several queued reports fill one read that holds them; a filler report of no ID reaches nobody.
  hid_minidriver::PushInputReport(std::vector<UCHAR>(14, 0));
  hid_minidriver::PushInputReport({2, 0x00, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  hid_minidriver::PushInputReport({2, 0x01, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  std::vector<UCHAR> two = ReadReport(touch, 28);
  ASSERT_EQ(two.size(), 28u);
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(two[2], 3);
  EXPECT_EQ(two[16], 4);
  std::vector<UCHAR> small(13);
  IO_STATUS_BLOCK iosb{};
  EXPECT_EQ(ZwReadFile(touch, nullptr, nullptr, nullptr, &iosb, small.data(), 13, nullptr, nullptr), STATUS_INVALID_BUFFER_SIZE);
}

TEST_F(HidClassTest, FeatureAndOutputReportsGoToTheMinidriverByTheirIds) {
  HANDLE touch = Open(u"Col02");
  HANDLE keyboard = Open(u"Col01");
  ASSERT_NE(touch, nullptr);
  UCHAR set[2] = {3, 7};
  ASSERT_EQ(Control(touch, IOCTL_HID_SET_FEATURE, set, 2, nullptr, 0), STATUS_SUCCESS);
  UCHAR got[2] = {3, 0};
  ULONG_PTR length = 0;
  ASSERT_EQ(Control(touch, IOCTL_HID_GET_FEATURE, nullptr, 0, got, 2, &length), STATUS_SUCCESS);
  EXPECT_EQ(got[1], 7);
  EXPECT_EQ(length, 2u);
  UCHAR shortBuffer[1] = {3};
  EXPECT_EQ(Control(touch, IOCTL_HID_GET_FEATURE, nullptr, 0, shortBuffer, 1), STATUS_INVALID_BUFFER_SIZE);
  UCHAR otherId[2] = {1, 0};
  EXPECT_EQ(Control(touch, IOCTL_HID_GET_FEATURE, nullptr, 0, otherId, 2), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Control(keyboard, IOCTL_HID_GET_FEATURE, nullptr, 0, got, 2), STATUS_INVALID_DEVICE_REQUEST)
      << "the keyboard has no feature report";

  UCHAR leds[2] = {1, 0x02};
  IO_STATUS_BLOCK iosb{};
  ASSERT_EQ(ZwWriteFile(keyboard, nullptr, nullptr, nullptr, &iosb, leds, 2, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(iosb.Information, 2u);
  EXPECT_EQ(ZwWriteFile(keyboard, nullptr, nullptr, nullptr, &iosb, leds, 1, nullptr, nullptr), STATUS_INVALID_BUFFER_SIZE);
  EXPECT_EQ(hid_minidriver::OutputReports(), (std::vector<std::vector<UCHAR>>{{1, 0x02}}));
}

TEST_F(HidClassTest, RemovalEndsTheReadsBeforeTheMinidriverSeesIt) {
  HANDLE touch = Open(u"Col02");
  ASSERT_NE(touch, nullptr);
  std::vector<UCHAR> result = {0xFF};
  std::thread reader([&] { result = ReadReport(touch, 14); });
  ASSERT_EQ(UnplugRootDevice(path_), STATUS_SUCCESS);
  reader.join();
  EXPECT_TRUE(result.empty()) << "a waiting read fails when its collection goes";
  for (HANDLE h : handles_) ZwClose(h);
  handles_.clear();
  WaitForPnpIdle();
  path_.clear();
  std::vector<std::string> log = hid_minidriver::TakeLog();
  EXPECT_THAT(log, Contains("REMOVE"));
  EXPECT_THAT(log, Not(Contains("reads still pending at the minidriver")));
  EXPECT_EQ(hid_minidriver::PendingReads(), 0u);
  EXPECT_TRUE(Interfaces().empty());
}

}  // namespace
