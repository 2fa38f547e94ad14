// hid.dll over the class driver and a test minidriver of a keyboard and a touch screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <hidsdi.h>

#include "platform/base/winerror.h"
#include "platform/classdrv/hidclass/hidclass_api.h"
#include "platform/classdrv/hidclass/tests/test_hid_minidriver.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"

namespace {

using namespace platform::kernel;
using namespace platform::kernel::pnp;

class HidDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    hid_minidriver::Load();
    ASSERT_EQ(hid_minidriver::PlugDevice(&path_), STATUS_SUCCESS);
    touch_ = OpenCollection(u"Col02");
    ASSERT_NE(touch_, INVALID_HANDLE_VALUE);
  }

  void TearDown() override {
    if (touch_ != INVALID_HANDLE_VALUE) CloseHandle(touch_);
    UnplugRootDevice(path_);
    WaitForPnpIdle();
    hid_minidriver::Unload();
  }

  // The collection's interface path in its Win32 form ("\\?\HID#...").
  static HANDLE OpenCollection(const std::u16string& part) {
    GUID hid;
    HidD_GetHidGuid(&hid);
    PWSTR list = nullptr;
    if (!NT_SUCCESS(IoGetDeviceInterfaces(&hid, nullptr, 0, &list))) return INVALID_HANDLE_VALUE;
    std::u16string path;
    for (PWSTR p = list; *p != 0; p += std::char_traits<char16_t>::length(p) + 1) {
      std::u16string name(p);
      if (name.find(part) != std::u16string::npos) path = u"\\\\?\\" + name.substr(4);
    }
    ExFreePool(list);
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  std::u16string path_;
  HANDLE touch_ = INVALID_HANDLE_VALUE;
};

TEST_F(HidDllTest, AttributesPreparsedDataAndProductString) {
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  ASSERT_TRUE(HidD_GetAttributes(touch_, &attributes));
  EXPECT_EQ(attributes.VendorID, 0x1234);
  EXPECT_EQ(attributes.ProductID, 0x5678);
  EXPECT_EQ(attributes.VersionNumber, 0x0100);

  PHIDP_PREPARSED_DATA preparsed = nullptr;
  ASSERT_TRUE(HidD_GetPreparsedData(touch_, &preparsed));
  HIDP_CAPS caps{};
  ASSERT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(caps.UsagePage, 0x0D);
  EXPECT_EQ(caps.Usage, 0x04);
  EXPECT_EQ(caps.NumberLinkCollectionNodes, 3);
  EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
  UCHAR junk[64] = {};
  EXPECT_FALSE(HidD_FreePreparsedData(reinterpret_cast<PHIDP_PREPARSED_DATA>(junk)));

  WCHAR product[64] = {};
  ASSERT_TRUE(HidD_GetProductString(touch_, product, sizeof product));
  EXPECT_EQ(std::u16string(product), u"Test Touch Keyboard");
  EXPECT_FALSE(HidD_GetManufacturerString(touch_, product, sizeof product));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(HidDllTest, FeatureReportRoundTrip) {
  UCHAR set[2] = {3, 9};
  ASSERT_TRUE(HidD_SetFeature(touch_, set, sizeof set));
  UCHAR get[2] = {3, 0};
  ASSERT_TRUE(HidD_GetFeature(touch_, get, sizeof get));
  EXPECT_EQ(get[1], 9);
  UCHAR keyboardId[2] = {1, 0};
  EXPECT_FALSE(HidD_GetFeature(touch_, keyboardId, sizeof keyboardId));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(HidD_SetFeature(touch_, set, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
}

}  // namespace
