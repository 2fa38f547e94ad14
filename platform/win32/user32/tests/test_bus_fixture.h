// A fixture for device and power notification tests: the kernel's test bus on the root, with the
// test function driver (which registers and enables an interface of pnp_test::kTestInterfaceClass
// when its device starts) installed for the bus's children.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/base/utf16_text.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/tests/pnp_test_drivers.h"

namespace user32_test {

class TestBusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace platform::kernel::pnp;
    platform::kernel::registry::ResetHive();
    pnp_test::LoadTestDrivers();
    ASSERT_EQ(InstallDriverForId(u"USB\\VID_1234&PID_5678", DriverBinding{u"tdtfunc", {}, {}, {}, u"Test function"}),
              STATUS_SUCCESS);
    ASSERT_EQ(pnp_test::AddTestBus(&busPath_), STATUS_SUCCESS);
  }

  void TearDown() override {
    EXPECT_EQ(platform::kernel::pnp::UnplugRootDevice(busPath_), STATUS_SUCCESS);
    platform::kernel::pnp::WaitForPnpIdle();
    pnp_test::UnloadTestDrivers();
  }

  // Plugs child `serial` and waits until it has started; returns its instance path.
  std::u16string PlugChild(ULONG serial) {
    pnp_test::PlugChild(0x1234, 0x5678, serial);
    platform::kernel::pnp::WaitForPnpIdle();
    platform::kernel::pnp::DeviceNodeInfo bus;
    EXPECT_TRUE(platform::kernel::pnp::QueryDeviceNode(busPath_, &bus));
    for (const std::u16string& child : bus.children)
      if (child.ends_with(u"&" + platform::WidenUtf8(std::to_string(serial)))) return child;
    ADD_FAILURE() << "child " << serial << " not in the tree";
    return {};
  }

  void UnplugChild(ULONG serial) {
    pnp_test::UnplugChild(serial);
    platform::kernel::pnp::WaitForPnpIdle();
  }

  // The user-mode path ("\\?\...") of the interface the function driver enabled last.
  static std::u16string LastInterfacePath() {
    const UNICODE_STRING& name = pnp_test::LastFunctionDevice()->interfaceName;
    std::u16string path(name.Buffer, name.Length / sizeof(WCHAR));
    path[1] = u'\\';
    return path;
  }

  std::u16string busPath_;
};

}  // namespace user32_test
