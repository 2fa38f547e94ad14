// Two computers joined by the cable, each with its side's link driver, bring a file-transfer link
// up over the device transport on "DmaSet2" of the link device: the host computer's link (role
// clear) over tdbus's interface, the controller computer's (role set) over tdbuspci's. Each sends
// its link information in whole 1024-byte units and comes up on the other's answer, learning the
// other's name, the bus speed and the controller side's brand number. Then the cable is pulled in
// the middle of a transfer on another channel: both links go down once, the links end without
// hanging and the interfaces leave.
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/tdftapix/tdft_brand_number.h"
#include "lib/tdftapix/tests/linked_side_expectations.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/kernel32/device_file.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/library_thread.h"
#include "testkit/link_computers.h"
#include "testkit/link_event_waiter.h"
#include "testkit/two_computer_link.h"

namespace {

using platform::machine::ScenarioContext;
using tdft_test::LinkEventWaiter;
using tdlink::system_testing::Channel;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::Pattern;
using tdlink::system_testing::Transfer;

// The computers' clock scale.
constexpr double kEnumerationScale = 5;

// Larger than what the cable passes before its cut.
constexpr size_t kBulk = 4u << 20;

// The controller computer's brand number, kept in the link device's EEPROM beside a product
// identity of the maker's.
constexpr ULONG kBrand = 0x2A;
constexpr ULONG kProductIdentity = 0x1001;

// The input of IOCTL_TDBUS_WRITE_EEPROM.
struct EepromWrite {
  USHORT address;
  USHORT unused;
  ULONG value;
};

bool WriteEepromItem(const std::u16string& devicePath, ULONG item, ULONG value) {
  HANDLE file = CreateFileW(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  EepromWrite write{static_cast<USHORT>(item), 0, value};
  DWORD bytes = 0;
  const BOOL ok = DeviceIoControl(file, IOCTL_TDBUS_WRITE_EEPROM, &write, sizeof(write), nullptr, 0, &bytes, nullptr);
  CloseHandle(file);
  return ok != FALSE;
}

// Each side tells the other that its link is up, and hears the same; false when that does not pass.
bool BothUp(ScenarioContext& context) {
  const char up = 'u';
  char theirs = 0;
  return ::write(context.CableFd(), &up, 1) == 1 && ::read(context.CableFd(), &theirs, 1) == 1 && theirs == up;
}

void LinkUpThenUnplugged(ScenarioContext& context, LinkedComputer& computer) {
  if (!computer.host && !(WriteEepromItem(computer.devicePath, TDFT_EEPROM_PRODUCT_IDENTITY, kProductIdentity) &&
                           WriteEepromItem(computer.devicePath, TDFT_EEPROM_BRAND_NUMBER, kBrand))) {
    context.Fail("the brand number was not written");
  }
  tdft_test::LibraryThread library;
  LinkEventWaiter events;
  ITdftLink* link = tdft_test::StartCableLink(context, computer.host, computer.devicePath, events);
  if (link == nullptr) return;
  if (tdft_test::ReportWhenUp(context, link, events)) {
    if (!BothUp(context)) context.Fail("the other side's link never came up");
    // Bytes on DmaSet0 bring the cable to its cut: the host writes them, the controller reads.
    Channel bulk(computer.devicePath, 0);
    std::unique_ptr<Transfer> transfer = computer.host ? bulk.StartWrite(Pattern(kBulk, 7)) : bulk.StartRead(kBulk);
    if (!events.WaitFor(TDFT_EVENT_LINK_DOWN)) context.Fail("no link-down after the unplug");
    if (!transfer->Wait()) context.Fail("the transfer on DmaSet0 outlived the cable");
  }
  tdft_test::ReleaseLink(context, link);
  tdft_test::ReportEvents(context, events);
  context.Result("then", computer.watch.NextKind());
}

// Neither side waits for the other: the cut ends both.
TD_COMPUTER_SCENARIO(HostTdftLinkUnplugged) {
  return tdlink::system_testing::RunLinkSide(context, true, LinkUpThenUnplugged, false);
}
TD_COMPUTER_SCENARIO(ControllerTdftLinkUnplugged) {
  return tdlink::system_testing::RunLinkSide(context, false, LinkUpThenUnplugged);
}

// The host port's fastest speed; the bridge goes up to super speed.
class TdftCableLink : public ::testing::TestWithParam<std::string> {};

// The link's speed in Mbit/s at a bus speed.
std::string Mbps(const std::string& speed) { return speed == "super" ? "5000" : speed == "high" ? "480" : "12"; }

TEST_P(TdftCableLink, ComesUpOverDmaSet2AndGoesDownOnBothSidesWhenTheCableIsPulled) {
  using namespace tdlink::system_testing;
  ComputersFolder folder;
  LinkSide host = HostSide(GetParam()), controller = ControllerSide();
  host.mode = controller.mode = "connect";
  host.socket = "host.sock";
  controller.socket = "device.sock";
  // Nothing here waits for the link's seconds: a slower clock leaves a busy machine's enumeration
  // the time it needs.
  host.timeScale = controller.timeScale = kEnumerationScale;
  // Enumeration, configuration and the link's handshake pass well under this; the 4 MiB do not.
  CuttableCable cable(folder.Root() / host.socket, folder.Root() / controller.socket, 1u << 20);
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "HostTdftLinkUnplugged", folder.Write("TDHOST", host)},
      {"TDCTRL", "ControllerTdftLinkUnplugged", folder.Write("TDCTRL", controller)}, std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_TRUE(cable.Cut());
  const std::string speeds = std::to_string(TDFT_TRANSPORT_DEVICE) + " " + Mbps(GetParam()) + " " + Mbps(GetParam());
  tdft_test::ExpectLinkedTo(outcome.first, "TDCTRL", speeds, "012");
  tdft_test::ExpectLinkedTo(outcome.second, "TDHOST", speeds, "012");
  for (auto* side : {&outcome.first, &outcome.second}) {
    EXPECT_EQ(side->results["brand"], std::to_string(kBrand)) << side->computerName;
  }
  for (auto* side : {&outcome.first, &outcome.second}) {
    EXPECT_EQ(side->results["events"], "up down") << side->computerName;
    EXPECT_EQ(side->results["then"], "removal") << side->computerName;
    EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
  }
}

INSTANTIATE_TEST_SUITE_P(AtEachSpeed, TdftCableLink, ::testing::Values("super", "high", "full"),
                         [](const auto& info) { return info.param; });

}  // namespace
