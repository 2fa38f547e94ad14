// The computer program's device models booted from settings: the USB host controller at the host
// end of the cable and the USB3380 bridge in a PCI slot at the device end, each computer with the
// build's deliverables installed, so that tdbus binds the link device the host enumerates and
// tdbuspci the bridge's PCI function.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/utf16_text.h"
#include "platform/kernel/pnp_syscalls.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/link_computers.h"

namespace tdlink::system_testing {
namespace {

using platform::machine::Computer;
using platform::machine::ComputerBootError;
using platform::machine::RunTwoComputers;

std::string InstanceOf(const std::u16string& devicePath) {
  std::u16string kernelName = u"\\??\\" + devicePath.substr(4);
  PNP_INTERFACE_INFORMATION information{};
  if (NtQueryDeviceInterface(kernelName.c_str(), &information) != STATUS_SUCCESS) return "unknown";
  return platform::NarrowUtf16(information.DeviceInstanceId);
}

// Records the device behind the link interface; the host computer then waits for the interface
// to leave with the controller computer.
void RecordTheLinkDevice(platform::machine::ScenarioContext& context, LinkedComputer& link) {
  context.Result("device", InstanceOf(link.devicePath));
  if (!FinishTogether(link)) context.Fail("the sides did not finish together");
  if (!link.host) return;
  context.Result("then", link.watch.NextKind());
}

TD_COMPUTER_SCENARIO(HostComputerSeesTheLink) { return RunLinkSide(context, true, RecordTheLinkDevice); }
TD_COMPUTER_SCENARIO(ControllerComputerSeesTheLink) { return RunLinkSide(context, false, RecordTheLinkDevice); }

TEST(BootModels, EachSideBindsItsDriverAndTheHostSeesTheLinkLeaveWithTheOtherComputer) {
  ComputersFolder folder;
  auto outcome = RunTwoComputers({"TDHOST", "HostComputerSeesTheLink", folder.Write("TDHOST", HostSide())},
                                 {"TDCTRL", "ControllerComputerSeesTheLink", folder.Write("TDCTRL", ControllerSide())},
                                 std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["device"].rfind("USB\\VID_10B5&PID_5316\\", 0), 0u) << outcome.first.results["device"];
  EXPECT_EQ(outcome.second.results["device"].rfind("PCI\\VEN_10B5&DEV_3381&SUBSYS_338110B5&REV_AB\\", 0), 0u)
      << outcome.second.results["device"];
  EXPECT_EQ(outcome.first.results["then"], "removal");
  EXPECT_EQ(outcome.first.results["shutdown"], "clean");
  EXPECT_EQ(outcome.second.results["shutdown"], "clean");
}

// Settings the models refuse stop the boot with the model named; checked before the cable.
TEST(BootModels, SettingsAModelCannotUseStopTheBoot) {
  struct Case {
    std::string line, expected;
  } cases[] = {
      {"usb_host = ultra", "device usb_host: 'ultra' is no USB speed"},
      {"usb_host = super high", "device usb_host: 'super high': the setting is one speed"},
      {"usb_host = super", "device usb_host: the settings name no cable for its host end"},
      {"usb3380 = 0:32.0", "device usb3380: '0:32.0' is neither a PCI slot"},
      {"usb3380 = 0:9.8", "device usb3380: '0:9.8' is neither a PCI slot"},
      {"usb3380 = 256:9.0", "device usb3380: '256:9.0' is neither a PCI slot"},
      {"usb3380 = 0:9.0x", "device usb3380: '0:9.0x' is neither a PCI slot"},
      {"usb3380 = slow", "device usb3380: 'slow' is neither a PCI slot"},
      {"usb3380 = 0:9.0 0:8.0", "device usb3380: '0:9.0 0:8.0' names one slot and one speed at most"},
      {"usb3380 = high full", "device usb3380: 'high full' names one slot and one speed at most"},
      {"usb3380 = 0:9.0 high", "device usb3380: the settings name no cable for its device end"},
  };
  ComputersFolder folder;
  for (const Case& c : cases) {
    std::ofstream(folder.Root() / "bad.ini") << "[computer]\nname = TDBAD\nimage = bad\n[drives]\nC = C\n[devices]\n"
                                             << c.line << "\n";
    try {
      Computer computer(platform::LoadComputerSettings(folder.Root() / "bad.ini"));
      ADD_FAILURE() << c.line << ": booted";
    } catch (const ComputerBootError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.line << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace tdlink::system_testing
