// Display sharing with touch on two computers, each with a client of the input library as the
// system library drives it. A, the USB-host computer (x64, Windows 7), is in link mode 1 with
// sharing state 4 and its virtual HID device has a touch collection; B, the controller computer
// (x86, whose input filter captures touch), has sharing state 2 and a touch screen on its monitor.
// A enables the touch slot of B's monitor and attaches it, the display service's stand-in numbers
// the new display and A's new monitor appears; B's touch control tells A that B's display has
// touch, and A's touch control binds its virtual collection to that display and maps it to the
// new monitor (a Digimon value, as Windows 7 keeps the mappings). A touch at a point of B's screen then lands at the same
// point of that monitor on A, and not on B; B's placement of A at its right leaves A's forced
// modes 4 as they are, and the next touch lands there too.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "drivers/tditdrv/tests/linked_service.h"
#include "drivers/tditdrv/tests/touch_screen.h"
#include "drivers/tditdrv/tests/virtual_hid_device.h"
#include "lib/tdapix/tdap_library.h"
#include "lib/tdapix/tdap_monitor_record.h"
#include "lib/tdapix/tdap_remote_display_table.h"
#include "lib/tdapix/tdap_socket.h"
#include "lib/tditapix/tests/link_client_program.h"
#include "lib/tditapix/tests/service_view.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/user32/display_model.h"
#include "platform/win32/user32/touch_screen_input.h"
#include "tdbus_ioctl.h"
#include "testkit/display_numbering.h"
#include "testkit/link_computers.h"

namespace {

using platform::machine::RunTwoComputers;
using platform::machine::ScenarioContext;
using platform::win32::user32::TouchLanding;
using platform::win32::user32::TouchLandings;
using tdit_test::Eventually;
using tdit_test::Meet;
using tdlink::system_testing::ComputersFolder;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
namespace user32 = platform::win32::user32;

// The remote display's id on A and the display number B gives its monitor ("\\.\DISPLAY1"),
// which B's touch screen is on.
constexpr ULONG kDisplayId = 3;
constexpr int kPeerDisplay = 1;
constexpr ULONG kLinkTargetBase = 0x55443300;
// The touch collection of A's virtual HID device.
constexpr char16_t kVirtualTouch[] = u"Col06";
// Where B's screen is touched, in its logical range 0..0x7FFF.
constexpr USHORT kTouchX = 0x5000, kTouchY = 0x3000;

std::u16string Wide(int number) {
  const std::string text = std::to_string(number);
  return std::u16string(text.begin(), text.end());
}

std::string Text(POINT p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

std::string Modes(tdit_test::ServiceView& service) {
  std::string text;
  for (ULONG mode : service.Modes()) text += (text.empty() ? "" : " ") + std::to_string(mode);
  return text;
}

// The touching landing after the first `skip` ones, of collections whose link holds `device`
// (every collection when empty), once there is one. (A lift may come without its touch: the read
// that the capture began behind.)
std::optional<TouchLanding> NextTouch(size_t skip, const std::u16string& device = u"") {
  std::optional<TouchLanding> found;
  Eventually([&] {
    size_t seen = 0;
    for (const TouchLanding& l : TouchLandings()) {
      if (!l.tip || (!device.empty() && l.device.find(device) == std::u16string::npos)) continue;
      if (seen++ < skip) continue;
      found = l;
      return true;
    }
    return false;
  });
  return found;
}

// Where a landing lies on `monitor`, from its top-left corner.
std::string OnMonitor(const std::optional<TouchLanding>& landing, const RECT& monitor) {
  if (!landing) return "none";
  return Text(POINT{landing->point.x - monitor.left, landing->point.y - monitor.top});
}

std::optional<user32::DisplayMonitor> MonitorOf(ULONG targetId) {
  for (const user32::DisplayMonitor& m : user32::DisplayModel::OfComputer().Snapshot().monitors)
    if (m.targetId == targetId) return m;
  return std::nullopt;
}

RECT PrimaryMonitor() {
  for (const user32::DisplayMonitor& m : user32::DisplayModel::OfComputer().Snapshot().monitors)
    if (m.primary) return m.DesktopRect();
  return RECT{};
}

// The area the virtual touch collection's contacts land in, as A's system has it.
std::optional<RECT> VirtualTouchArea() {
  for (const user32::TouchScreenInfo& screen : user32::TouchScreens())
    if (screen.link.find(kVirtualTouch) != std::u16string::npos) return screen.area;
  return std::nullopt;
}

// What the Digimon value of the virtual touch collection (Windows 7 keeps the mappings there)
// names: "the link monitor" for the monitor device of a link display's target.
std::string MappingValueOfTheVirtualTouch() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Wisp\\Pen\\Digimon", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "no key";
  }
  std::string found = "none";
  for (DWORD index = 0;; ++index) {
    WCHAR name[512] = {};
    WCHAR data[512] = {};
    DWORD nameChars = 512, dataBytes = sizeof(data) - sizeof(WCHAR), type = 0;
    if (RegEnumValueW(key, index, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataBytes) !=
        ERROR_SUCCESS) {
      break;
    }
    if (std::u16string(name).find(kVirtualTouch) == std::u16string::npos) continue;
    found = type == REG_SZ && std::u16string(data).find(u"55443300") != std::u16string::npos ? "the link monitor"
                                                                                              : "another";
  }
  RegCloseKey(key);
  return found;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// ---- A: attaches B's monitor and takes B's touches ----

// The bus driver's link mode, as the device object sets it.
void SetDriverLinkMode(ITandorSocket* channel, ULONG mode) {
  channel->IoControl(IOCTL_TDBUS_SET_LINK_MODE, &mode, sizeof(mode), nullptr, 0);
}

// B's monitor announced as B announces it, attached in A's table: the new monitor once it is
// numbered and there.
std::optional<user32::DisplayMonitor> AttachThePeersMonitor(ITandorSocket* channel, tdap::TdRemoteDisplayTable& table) {
  tdap::TdMonitorRecord record;
  record.gdiDisplayNumber = kPeerDisplay;
  record.mode = {1920, 1080, 32, 60, 1, 0};
  record.descriptor = tdap::BuildMonitorDescriptor(kDisplayId, record, {{1920, 1080, 32, 60}});
  const TdRemoteDisplayAttach payload = tdap::MonitorAttachPayload(record);
  if (table.Attach(channel, nullptr, true, reinterpret_cast<const BYTE*>(&payload), record.descriptor.data()) != S_OK) {
    return std::nullopt;
  }
  std::optional<user32::DisplayMonitor> monitor;
  Eventually([&] {
    table.LearnDisplayNumbers(channel);
    const LONG number = table.Slot(0).linkDisplayNumber;
    if (number == tdap::kNoLinkDisplayNumber) return false;
    monitor = MonitorOf(kLinkTargetBase + static_cast<ULONG>(number));
    return monitor.has_value() && monitor->now.active;
  });
  return monitor;
}

void TakeTheTouches(ScenarioContext& context, LinkedComputer& link, ITandorSocket* channel) {
  tdap::TdRemoteDisplayTable table;
  // Sharing state 4 as link mode 1 gives it, and the touch slot of the display to be attached.
  tdit_test::SideClient client(context, link, "tditapix.dll", u"4 " + Wide(kDisplayId) + u" " + Wide(kPeerDisplay));
  if (!client.Ready()) return;
  tdit_test::ServiceView service;
  context.Result("touch slot", client.Program().Said("tditclient: touch slot 0") ? "enabled" : "none");
  context.Result("modes", Modes(service));
  if (!Meet(link)) return context.Fail("the sides did not meet");
  context.Result("peer touch mask", Eventually([&] { return service.PeerTouchMask() != 0; })
                                        ? std::to_string(service.PeerTouchMask())
                                        : "none");
  const std::optional<user32::DisplayMonitor> monitor = AttachThePeersMonitor(channel, table);
  context.Result("monitor", monitor ? Text(monitor->DesktopRect()) : "missing");
  const RECT area = monitor ? monitor->DesktopRect() : RECT{};
  const bool mapped = Eventually([&] {
    const std::optional<RECT> now = VirtualTouchArea();
    return now && SameRect(*now, area);
  });
  context.Result("virtual touch area", mapped ? "the monitor" : VirtualTouchArea() ? Text(*VirtualTouchArea()) : "none");
  context.Result("mapping value", MappingValueOfTheVirtualTouch());
  if (!Meet(link)) return context.Fail("the sides did not meet once the monitor was there");
  context.Result("touched", OnMonitor(NextTouch(0, kVirtualTouch), area));
  if (!Meet(link)) return context.Fail("the sides did not meet after the touch");
  // B's placement of A at its right comes as the peer's side, mirrored: left.
  context.Result("peer side", Eventually([&] { return service.PeerSide() == 1; }) ? "1" : "not heard");
  context.Result("modes after the placement", Modes(service));
  if (!Meet(link)) return context.Fail("the sides did not meet after the placement");
  context.Result("touched again", OnMonitor(NextTouch(1, kVirtualTouch), area));
  if (!Meet(link)) return context.Fail("the sides did not meet after the second touch");
  context.Result("exit", client.Quit());
}

void TakingSide(ScenarioContext& context, LinkedComputer& link) {
  tdit_test::VirtualHidDevice device(0xFFFFFFFF);
  context.Result("device", tdit_test::Hex(device.added));
  tdap::AttachLibrary(platform::win32::ProgramModule());
  tdlink::testing::DisplayNumbering numbering;
  BYTE buffer[128] = {};
  ITandorSocket* channel = nullptr;
  if (!numbering.Watching() ||
      CreateTandorSocket(&channel, nullptr, link.devicePath.c_str(), u"DmaSet1", buffer, 128, 128, 128) != S_OK) {
    tdap::DetachLibrary();
    return context.Fail("no numbering or no control channel");
  }
  SetDriverLinkMode(channel, 1);
  TakeTheTouches(context, link, channel);
  ULONG all = TDBUS_DETACH_ALL;
  channel->IoControl(IOCTL_TDBUS_DETACH_DISPLAY, &all, sizeof(all), nullptr, 0);
  SetDriverLinkMode(channel, 0);
  channel->Stop();
  channel->Release();
  tdap::DetachLibrary();
  tdit_test::RemoveInstalledService();
  if (!Meet(link)) return context.Fail("the sides did not meet at the end");
}

// ---- B: its touch screen goes to A ----

void TouchingSide(ScenarioContext& context, LinkedComputer& link) {
  tdit_test::TouchScreen screen;
  context.Result("touch screen", tdit_test::Hex(screen.plugged));
  if (!Eventually([] { return !user32::TouchScreens().empty(); })) return context.Fail("nobody reads the touch screen");
  {
    tdit_test::SideClient client(context, link, "tditapi.dll", u"2");
    if (!client.Ready()) return;
    tdit_test::ServiceView service;
    context.Result("modes", Eventually([&] { return Modes(service) == "2 2 2"; }) ? "2 2 2" : Modes(service));
    // The read the screen's reader had waiting before the capture began passes the filter by: it
    // brings this touch to B's own monitor, where it is the point to compare with. The reads
    // after it are captured (its lift goes to A already).
    screen.Touch(kTouchX, kTouchY);
    context.Result("monitor", Text(PrimaryMonitor()));
    context.Result("touched locally", OnMonitor(NextTouch(0), PrimaryMonitor()));
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (!Meet(link)) return context.Fail("the sides did not meet once the monitor was there");
    screen.Touch(kTouchX, kTouchY);
    if (!Meet(link)) return context.Fail("the sides did not meet after the touch");
    context.Result("landings on B", std::to_string(TouchLandings().size()));
    client.events.PlacePeerRight();
    context.Result("placed", Eventually([&] { return client.Program().Said("tditclient: placed "); })
                                 ? (client.Program().Said("tditclient: placed 0") ? "yes" : "refused")
                                 : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet after the placement");
    screen.Touch(kTouchX, kTouchY);
    if (!Meet(link)) return context.Fail("the sides did not meet after the second touch");
    context.Result("exit", client.Quit());
  }
  tdit_test::RemoveInstalledService();
  if (!Meet(link)) return context.Fail("the sides did not meet at the end");
}

TD_COMPUTER_SCENARIO(HostTakesTheTouchOnItsAttachedMonitor) { return RunLinkSide(context, true, TakingSide); }
TD_COMPUTER_SCENARIO(ControllerX86TouchesItsScreen) { return RunLinkSide(context, false, TouchingSide); }

TEST(TditTouchMonitor, ATouchOnTheControllersScreenLandsAtTheSamePointOfItsMonitorAttachedOnTheUsbHostComputer) {
  ComputersFolder folder;
  tdlink::system_testing::LinkSide host = tdlink::system_testing::HostSide();
  tdlink::system_testing::LinkSide controller = tdlink::system_testing::ControllerSide();
  controller.processor = "x86";
  // The keyboards and mice bring up each computer's input drivers and input thread.
  host.devices += "\nps2_keyboard =\nps2_mouse =";
  controller.devices += "\nps2_keyboard =\nps2_mouse =";
  auto outcome = RunTwoComputers({"TDHOST", "HostTakesTheTouchOnItsAttachedMonitor", folder.Write("TDHOST", host)},
                                 {"TDCTRL", "ControllerX86TouchesItsScreen", folder.Write("TDCTRL", controller)},
                                 std::chrono::seconds(240));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  auto& a = outcome.first.results;
  auto& b = outcome.second.results;
  EXPECT_EQ(a["device"], "00000000");
  EXPECT_EQ(b["touch screen"], "00000000");
  EXPECT_EQ(a["path"], "taken");
  EXPECT_EQ(b["path"], "refused") << "an x86 computer has no virtual HID device";
  EXPECT_EQ(a["touch slot"], "enabled");
  EXPECT_EQ(a["modes"], "4 4 4");
  EXPECT_EQ(a["peer touch mask"], "2") << "B's display 1 has touch";
  EXPECT_EQ(b["modes"], "2 2 2");
  // The attached monitor has B's monitor's size, right of A's own.
  ASSERT_NE(a["monitor"], "missing");
  EXPECT_EQ(a["monitor"].substr(a["monitor"].find(' ')), b["monitor"].substr(b["monitor"].find(' ')));
  EXPECT_EQ(a["virtual touch area"], "the monitor");
  EXPECT_EQ(a["mapping value"], "the link monitor");
  ASSERT_NE(b["touched locally"], "none");
  EXPECT_EQ(a["touched"], b["touched locally"]) << "the same point of the monitor that shows B's display";
  EXPECT_EQ(b["landings on B"], "1") << "B saw only the touch before the capture";
  EXPECT_EQ(b["placed"], "yes");
  EXPECT_EQ(a["peer side"], "1");
  EXPECT_EQ(a["modes after the placement"], "4 4 4");
  EXPECT_EQ(a["touched again"], b["touched locally"]);
  for (auto* side : {&a, &b}) {
    EXPECT_EQ((*side)["exit"], "0");
    EXPECT_EQ((*side)["shutdown"], "clean");
  }
}

}  // namespace
