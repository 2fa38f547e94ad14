// Two computers over the cable. The USB-host computer in link mode 1 attaches a monitor announced
// as the peer announces it; the display service's stand-in numbers the new display, the bus
// driver reports that number, and the display appears as a monitor with the announced modes and
// EDID until it is detached. Then the controller computer's two monitors are announced over the
// control channel and both appear on the USB-host computer; a monitor that moves only moves its
// viewer, and one cloned onto the other is taken back and the other announced again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/tdapix/tdap_library.h"
#include "lib/tdapix/tdap_monitor_announcer.h"
#include "lib/tdapix/tdap_viewer_window.h"
#include "lib/tdapix/tdap_monitor_record.h"
#include "lib/tdapix/tdap_remote_display_table.h"
#include "lib/tdapix/tdap_socket.h"
#include "lib/tdapix/tests/two_monitors.h"
#include "lib/tdapix/tests/window_thread.h"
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

// Both computers' scenarios meet here: each writes one byte on the scenarios' own line and reads
// the other's.
bool MeetPeer(ScenarioContext& context) {
  char byte = 'm';
  return ::write(context.CableFd(), &byte, 1) == 1 && ::read(context.CableFd(), &byte, 1) == 1;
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


// The control channel's reader of the USB-host computer: each announced monitor is attached.
class AnnouncementReader : public ITandorSocketCallback {
 public:
  explicit AnnouncementReader(ITandorSocket* channel) : m_channel(channel) {}
  void STDMETHODCALLTYPE ReservedFirst() override {}
  void STDMETHODCALLTYPE OnClose(ITandorSocket*) override {}
  HRESULT STDMETHODCALLTYPE OnReceive(ITandorSocket* channel, const void* data, ULONG size) override {
    const BYTE* message = static_cast<const BYTE*>(data);
    if (size < 128 || message[6] != 5) return S_OK;
    if (message[24] == 0) {
      ULONG id = 0;
      std::memcpy(&id, message + 25, sizeof(id));
      std::lock_guard guard(lock);
      table.Detach(m_channel, nullptr, id);
      ++detaches;
      return S_OK;
    }
    const ULONG length = message[25] | message[26] << 8;
    std::vector<BYTE> descriptor(length);
    if (length == 0 || channel->Receive(descriptor.data(), length) != length) return S_OK;
    std::lock_guard guard(lock);
    table.Attach(m_channel, nullptr, true, message + 24, descriptor.data());
    ++attaches;
    return S_OK;
  }
  std::string Counts() {
    std::lock_guard guard(lock);
    return std::to_string(attaches) + " attaches, " + std::to_string(detaches) + " detaches";
  }
  void STDMETHODCALLTYPE ReservedLast() override {}

  std::mutex lock;
  tdap::TdRemoteDisplayTable table;
  int attaches = 0, detaches = 0;

 private:
  ITandorSocket* m_channel;
};

// Every attached display's monitor, once all `count` are numbered and there.
std::vector<user32::DisplayMonitor> AttachedMonitors(AnnouncementReader& reader, ITandorSocket* channel, size_t count) {
  std::lock_guard guard(reader.lock);
  reader.table.LearnDisplayNumbers(channel);
  std::vector<user32::DisplayMonitor> monitors;
  for (ULONG i = 0; i < tdap::kRemoteDisplaySlots; ++i) {
    const tdap::TdRemoteDisplaySlot& slot = reader.table.Slot(i);
    if (!slot.InUse() || slot.linkDisplayNumber == tdap::kNoLinkDisplayNumber) continue;
    if (std::optional<user32::DisplayMonitor> m = MonitorOf(kTargetBase + slot.linkDisplayNumber)) monitors.push_back(*m);
  }
  return monitors.size() == count ? monitors : std::vector<user32::DisplayMonitor>{};
}

// The EDID announced with the display of monitor `m`, compared with the one it shows.
bool ShowsTheAnnouncedEdid(AnnouncementReader& reader, const user32::DisplayMonitor& m) {
  std::lock_guard guard(reader.lock);
  for (ULONG i = 0; i < tdap::kRemoteDisplaySlots; ++i) {
    const tdap::TdRemoteDisplaySlot& slot = reader.table.Slot(i);
    if (!slot.InUse() || kTargetBase + slot.linkDisplayNumber != m.targetId) continue;
    const ULONG modes = slot.descriptor[4] | slot.descriptor[5] << 8;
    const BYTE* edid = slot.descriptor.data() + 12 + 8 * modes;
    return m.edid.size() >= 128 && std::equal(edid, edid + 128, m.edid.begin());
  }
  return false;
}

void AttachThePeersMonitors(ScenarioContext& context, LinkedComputer& link) {
  tdap::AttachLibrary(platform::win32::ProgramModule());
  tdlink::testing::DisplayNumbering numbering;
  BYTE buffer[128] = {};
  ITandorSocket* channel = nullptr;
  if (CreateTandorSocket(&channel, nullptr, link.devicePath.c_str(), u"DmaSet1", buffer, 128, 128, 128) != S_OK) {
    context.Fail("no control channel");
    tdap::DetachLibrary();
    return;
  }
  SetDriverLinkMode(channel, 1);
  AnnouncementReader reader(channel);
  channel->Start(&reader, true);
  std::vector<user32::DisplayMonitor> monitors;
  tdlink::testing::PollUntil([&] { return !(monitors = AttachedMonitors(reader, channel, 2)).empty(); },
                             tdlink::system_testing::kDeadline);
  std::string modes, edids = monitors.empty() ? "none" : "announced";
  for (const user32::DisplayMonitor& m : monitors) {
    modes += (modes.empty() ? "" : " / ") + ModesOf(m);
    if (!ShowsTheAnnouncedEdid(reader, m)) edids = "other";
  }
  context.Result("peer monitors", modes);
  context.Result("peer edids", edids);
  // The controller computer moves its second monitor, then clones it onto the first.
  if (!MeetPeer(context) || !MeetPeer(context)) context.Fail("the controller computer went away");
  context.Result("after a move", reader.Counts());
  if (!MeetPeer(context) || !MeetPeer(context)) context.Fail("the controller computer went away");
  tdlink::testing::PollUntil([&] { return reader.Counts() == "3 attaches, 2 detaches"; },
                             tdlink::system_testing::kDeadline);
  context.Result("after a clone", reader.Counts());
  monitors.clear();
  tdlink::testing::PollUntil([&] { return !(monitors = AttachedMonitors(reader, channel, 1)).empty(); },
                             tdlink::system_testing::kDeadline);
  context.Result("peer monitors after the clone", monitors.empty() ? "none" : ModesOf(monitors[0]));
  // As the device object leaves link mode 1: every display at once.
  ULONG all = TDBUS_DETACH_ALL;
  channel->IoControl(IOCTL_TDBUS_DETACH_DISPLAY, &all, sizeof(all), nullptr, 0);
  SetDriverLinkMode(channel, 0);
  channel->Stop();
  channel->Release();
  tdap::DetachLibrary();
  if (!tdlink::system_testing::FinishTogether(link)) context.Fail("the sides did not finish together");
}

// The active paths as the display topology gives them.
std::vector<tdap::TdActivePath> ActivePaths() {
  std::vector<tdap::TdActivePath> paths;
  for (const user32::DisplayMonitor& m : user32::DisplayModel::OfComputer().Snapshot().monitors) {
    if (!m.now.active) continue;
    tdap::TdActivePath p;
    p.sourceId = m.now.sourceId;
    p.targetId = m.targetId;
    p.gdiDisplayNumber = static_cast<LONG>(m.now.sourceId + 1);
    p.mode = {static_cast<USHORT>(m.now.mode.width), static_cast<USHORT>(m.now.mode.height),
              static_cast<USHORT>(m.now.mode.bitsPerPixel), static_cast<USHORT>(m.now.mode.frequency), 1, 0};
    p.x = static_cast<SHORT>(m.now.position.x);
    p.y = static_cast<SHORT>(m.now.position.y);
    p.deviceName = m.GdiDeviceName();
    p.edid = m.edid;
    paths.push_back(p);
  }
  return paths;
}

void AnnounceTwoMonitors(ScenarioContext& context, LinkedComputer& link) {
  tdap::AttachLibrary(platform::win32::ProgramModule());
  user32::DisplayModel::OfComputer().Reset(tdap_test::TwoMonitors());
  tdap::RegisterViewerClass(platform::win32::ProgramModule(), tdap::SettingsPath());
  BYTE buffer[128] = {};
  ITandorSocket* channel = nullptr;
  if (CreateTandorSocket(&channel, nullptr, link.devicePath.c_str(), u"DmaSet1", buffer, 128, 0x10000, 128) != S_OK) {
    context.Fail("no control channel");
    tdap::DetachLibrary();
    return;
  }
  AnnouncementReader unused(channel);
  channel->Start(&unused, false);
  {
    tdap_test::WindowThread windows;
    std::unique_ptr<tdap::TdMonitorAnnouncer> announcer;
    windows.Run<int>([&] {
      announcer = std::make_unique<tdap::TdMonitorAnnouncer>(nullptr);
      announcer->Refresh(channel, true, ActivePaths());
      return 0;
    });
    context.Result("viewers", std::to_string(tdap::ViewerWindowCount()));
    if (!MeetPeer(context)) context.Fail("the USB-host computer went away");
    // The second monitor moves to the left of the first: its viewer follows, nothing is announced.
    const std::vector<tdap::TdActivePath> before = ActivePaths();
    user32::DisplayModel::OfComputer().SetPosition(before[1].targetId, POINT{-1280, 0});
    windows.Run<int>([&] {
      announcer->Refresh(channel, true, ActivePaths());
      return 0;
    });
    HWND second = FindWindowW(u"Tandor Virtual Display", u"Tandor Virtual Display 2");
    const bool followed = tdlink::testing::PollUntil(
        [&] {
          RECT at{};
          return GetWindowRect(second, &at) && at.left == -1280 && IsWindowVisible(second);
        },
        tdlink::system_testing::kDeadline);
    context.Result("viewer moved", followed ? "yes" : "no");
    // Nothing more is sent until the USB-host computer has counted what came.
    if (!MeetPeer(context) || !MeetPeer(context)) context.Fail("the USB-host computer went away");
    // The second monitor shows the first one's source: one monitor, announced again.
    std::vector<tdap::TdActivePath> cloned = before;
    cloned[1].sourceId = before[0].sourceId;
    cloned[1].x = before[0].x;
    cloned[1].mode = before[0].mode;
    windows.Run<int>([&] {
      announcer->Refresh(channel, true, cloned);
      return 0;
    });
    context.Result("viewers after the clone", std::to_string(tdap::ViewerWindowCount()));
    if (!MeetPeer(context)) context.Fail("the USB-host computer went away");
    if (!tdlink::system_testing::FinishTogether(link)) context.Fail("the sides did not finish together");
    windows.Run<int>([&] {
      announcer.reset();
      return 0;
    });
  }
  channel->Stop();
  channel->Release();
  tdap::UnregisterViewerClass();
  tdap::DetachLibrary();
}

TD_COMPUTER_SCENARIO(HostAttachesThePeersMonitors) {
  return tdlink::system_testing::RunLinkSide(context, true, AttachThePeersMonitors);
}
TD_COMPUTER_SCENARIO(ControllerAnnouncesTwoMonitors) {
  return tdlink::system_testing::RunLinkSide(context, false, AnnounceTwoMonitors);
}

TEST(TdapRemoteDisplayAttach, TheControllersTwoMonitorsAppearOnTheUsbHostComputer) {
  using namespace tdlink::system_testing;
  ComputersFolder folder;
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "HostAttachesThePeersMonitors", folder.Write("TDHOST", HostSide())},
      {"TDCTRL", "ControllerAnnouncesTwoMonitors", folder.Write("TDCTRL", ControllerSide())}, std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.second.results["viewers"], "2");
  EXPECT_EQ(outcome.first.results["peer monitors"], "1024x768@60 1280x1024@60 1920x1080@60 / 1024x768@60 1280x1024@60");
  EXPECT_EQ(outcome.first.results["peer edids"], "announced");
  EXPECT_EQ(outcome.second.results["viewer moved"], "yes");
  EXPECT_EQ(outcome.first.results["after a move"], "2 attaches, 0 detaches");
  EXPECT_EQ(outcome.second.results["viewers after the clone"], "1");
  EXPECT_EQ(outcome.first.results["after a clone"], "3 attaches, 2 detaches");
  EXPECT_EQ(outcome.first.results["peer monitors after the clone"], "1024x768@60 1280x1024@60 1920x1080@60");
  EXPECT_EQ(outcome.first.results["shutdown"], "clean");
  EXPECT_EQ(outcome.second.results["shutdown"], "clean");
}

}  // namespace
