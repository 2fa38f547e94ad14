// Two computers over the cable: the USB-host computer in link mode 1 attaches a monitor announced
// as the peer announces it; the display service's stand-in numbers the new display, the bus
// driver reports that number, and the display appears as a monitor with the announced modes and
// EDID until it is detached.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/tdapix/tdap_library.h"
#include "lib/tdapix/tdap_monitor_record.h"
#include "lib/tdapix/tdap_remote_display_table.h"
#include "lib/tdapix/tdap_socket.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/user32/display_model.h"
#include "tdbus_ioctl.h"
#include "testkit/condition_poll.h"
#include "testkit/display_numbering.h"
#include "testkit/link_computers.h"

namespace {

using platform::machine::ScenarioContext;
using tdlink::system_testing::LinkedComputer;
namespace user32 = platform::win32::user32;

constexpr ULONG kDisplayId = 3;
constexpr ULONG kTargetBase = 0x55443300;

std::optional<user32::DisplayMonitor> MonitorOf(ULONG targetId) {
  for (const user32::DisplayMonitor& m : user32::DisplayModel::OfComputer().Snapshot().monitors)
    if (m.targetId == targetId) return m;
  return std::nullopt;
}

std::string ModesOf(const user32::DisplayMonitor& monitor) {
  std::string text;
  for (const user32::DisplayMode& m : monitor.modes)
    text += (text.empty() ? "" : " ") + std::to_string(m.width) + "x" + std::to_string(m.height) + "@" +
            std::to_string(m.frequency);
  return text;
}

void SetDriverLinkMode(ITandorSocket* channel, ULONG mode) {
  channel->IoControl(IOCTL_TDBUS_SET_LINK_MODE, &mode, sizeof(mode), nullptr, 0);
}

void AttachAnAnnouncedMonitor(ScenarioContext& context, LinkedComputer& link) {
  tdap::AttachLibrary(platform::win32::ProgramModule());
  tdlink::testing::DisplayNumbering numbering;
  BYTE buffer[128] = {};
  ITandorSocket* channel = nullptr;
  if (!numbering.Watching() ||
      CreateTandorSocket(&channel, nullptr, link.devicePath.c_str(), u"DmaSet1", buffer, 128, 128, 128) != S_OK) {
    context.Fail("no numbering or no control channel");
    tdap::DetachLibrary();
    return;
  }
  SetDriverLinkMode(channel, 1);

  // The monitor as the peer in link mode 2 announces it (source 3, "\\.\DISPLAY2").
  tdap::TdMonitorRecord record;
  record.gdiDisplayNumber = 2;
  record.mode = {1280, 1024, 32, 60, 1, 0};
  record.descriptor = tdap::BuildMonitorDescriptor(
      kDisplayId, record, {{1280, 1024, 32, 75}, {1024, 768, 32, 60}, {1280, 1024, 32, 60}, {1024, 768, 32, 60}});
  const TdRemoteDisplayAttach payload = tdap::MonitorAttachPayload(record);
  tdap::TdRemoteDisplayTable table;
  const HRESULT attached = table.Attach(channel, nullptr, true, reinterpret_cast<const BYTE*>(&payload),
                                        record.descriptor.data());
  context.Result("attach", attached == S_OK ? "ok" : std::to_string(attached));

  const bool numbered = tdlink::testing::PollUntil(
      [&] {
        table.LearnDisplayNumbers(channel);
        return table.Slot(0).linkDisplayNumber != tdap::kNoLinkDisplayNumber;
      },
      tdlink::system_testing::kDeadline);
  const LONG number = table.Slot(0).linkDisplayNumber;
  context.Result("number", numbered ? std::to_string(number) : "none");
  std::optional<user32::DisplayMonitor> monitor;
  if (numbered)
    tdlink::testing::PollUntil([&] { return (monitor = MonitorOf(kTargetBase + number)).has_value(); },
                               tdlink::system_testing::kDeadline);
  context.Result("monitor", monitor ? "added" : "missing");
  if (monitor) {
    context.Result("modes", ModesOf(*monitor));
    const std::vector<BYTE> announced(record.edid, record.edid + 128);
    const bool sameEdid = monitor->edid.size() >= 128 && std::equal(announced.begin(), announced.end(), monitor->edid.begin());
    context.Result("edid", sameEdid ? "announced" : "other (" + std::to_string(monitor->edid.size()) + " bytes)");
  }

  table.Detach(channel, nullptr, kDisplayId);
  const bool gone = tdlink::testing::PollUntil([&] { return !MonitorOf(kTargetBase + number).has_value(); },
                                               tdlink::system_testing::kDeadline);
  context.Result("after detach", gone ? "removed" : "still there");
  SetDriverLinkMode(channel, 0);
  channel->Stop();
  channel->Release();
  tdap::DetachLibrary();
  if (!tdlink::system_testing::FinishTogether(link)) context.Fail("the sides did not finish together");
}

void WaitForTheHost(ScenarioContext& context, LinkedComputer& link) {
  if (!tdlink::system_testing::FinishTogether(link)) context.Fail("the sides did not finish together");
}

TD_COMPUTER_SCENARIO(HostAttachesAnAnnouncedMonitor) {
  return tdlink::system_testing::RunLinkSide(context, true, AttachAnAnnouncedMonitor);
}
TD_COMPUTER_SCENARIO(ControllerWaitsForTheHost) {
  return tdlink::system_testing::RunLinkSide(context, false, WaitForTheHost);
}

TEST(TdapRemoteDisplayAttach, AnAnnouncedMonitorIsNumberedAndAppearsWithItsModesAndEdid) {
  using namespace tdlink::system_testing;
  ComputersFolder folder;
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "HostAttachesAnAnnouncedMonitor", folder.Write("TDHOST", HostSide())},
      {"TDCTRL", "ControllerWaitsForTheHost", folder.Write("TDCTRL", ControllerSide())}, std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["attach"], "ok");
  EXPECT_EQ(outcome.first.results["number"], "0");
  EXPECT_EQ(outcome.first.results["monitor"], "added");
  EXPECT_EQ(outcome.first.results["modes"], "1024x768@60 1280x1024@60 1280x1024@75");
  EXPECT_EQ(outcome.first.results["edid"], "announced");
  EXPECT_EQ(outcome.first.results["after detach"], "removed");
  EXPECT_EQ(outcome.first.results["shutdown"], "clean");
  EXPECT_EQ(outcome.second.results["shutdown"], "clean");
}

}  // namespace
