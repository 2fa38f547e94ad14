// A manager that is not linked with the library: it loads tdapix.dll by name, takes
// CreateTandorDevice with GetProcAddress, brings a device object to status 2 against the scripted
// link device, stops and releases it and unloads the library; twice.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "lib/tdapix/tdap_message.h"
#include "lib/tdapix/tests/device_event_log.h"
#include "lib/tdftapix/tests/link_test_device.h"
#include "platform/base/platform_clock.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "tdap_api.h"
#include "tdbus_guid.h"
#include "testkit/temp_drives.h"
#include "build_tree_path.h"

namespace {

class TdapLoadByNameTest : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(C("TD"));
    std::filesystem::copy_file(TDAPIX_FILE, C("TD/tdapix.dll"));
    platform::win32::SetProgramImagePath(u"C:\\TD\\TdmgrTest.exe");
    platform::PlatformClock::SetTimeScale(20);
  }
  void TearDown() override {
    platform::PlatformClock::SetTimeScale(1.0);
    TempDrives::TearDown();
  }
};

TEST_F(TdapLoadByNameTest, AManagerLoadsTheLibraryByNameConnectsAndUnloadsItTwice) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    tdft_test::LinkTestDevice link;
    const std::u16string channel = link.ChannelPath(1);
    const std::u16string devicePath = channel.substr(0, channel.size() - 8);
    HMODULE library = LoadLibraryW(u"tdapix.dll");
    ASSERT_NE(library, nullptr);
    // Through void (*)(), the function type that stands for any function: FARPROC is not the export's.
    auto create = reinterpret_cast<PFN_CREATE_TANDOR_DEVICE>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "CreateTandorDevice")));
    ASSERT_NE(create, nullptr);
    tdap_test::DeviceEventLog log;
    ITandorDevice* device = nullptr;
    ASSERT_EQ(create(&device, nullptr, &GUID_DEVINTERFACE_TDBUS, devicePath.c_str(), nullptr), S_OK);
    ASSERT_EQ(device->Start(&tdap_test::DeviceEventLog::Post, &log), S_OK);
    TdstHostInfo peer{};
    peer.version = 1;
    peer.side = 1;
    std::memcpy(peer.computerName, u"PEER", 10);
    peer.instanceId = 99;
    TdstMessage hello{};
    std::memcpy(hello.magic, kTdstMagic, sizeof(kTdstMagic));
    hello.command = TDST_CMD_HELLO;
    std::memcpy(hello.payload, &peer, sizeof(peer));
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&hello);
    link.Sends(std::vector<BYTE>(bytes, bytes + sizeof(hello)));
    EXPECT_TRUE(log.WaitFor({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_SOFTWARE_CONNECT}));
    EXPECT_EQ(device->Stop(), S_OK);
    device->Release();
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(GetModuleHandleW(u"tdapix.dll"), nullptr);
  }
}

}  // namespace
