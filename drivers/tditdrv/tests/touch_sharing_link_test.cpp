// Touch sharing end to end on two computers: A (the host computer, x86) has a touch screen whose
// reads the x86 input filter captures in touch mode 2 and sends, as frames of the display number
// the input library gives the screen, through the input service; B (the controller computer, x64)
// injects them through the virtual HID device's touch collection bound to that number. A touch on
// A becomes a contact of B's virtual touch screen at the same logical position, and A itself sees
// none of the touches it sent.
#include <gtest/gtest.h>

#include <wdm.h>
#include <hidclass.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/tditdrv/tests/linked_service.h"
#include "drivers/tditdrv/tests/touch_screen.h"
#include "drivers/tditdrv/tests/virtual_hid_device.h"
#include "include/tdit_ioctl.h"
#include "include/tditfltr_ioctl.h"
#include "platform/classdrv/hidclass/tests/hid_collection_files.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/user32/touch_screen_input.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"

namespace {

using platform::machine::RunTwoComputers;
using platform::machine::ScenarioContext;
using platform::win32::user32::TouchLanding;
using platform::win32::user32::TouchLandings;
using tdlink::system_testing::ComputersFolder;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using namespace tdit_test;
using Bytes = std::vector<UCHAR>;

// The display number the input library gives A's touch screen, which B's touch collection is
// bound to.
constexpr UCHAR kDisplayNumber = 2;
// The first touch collection of the virtual device and its input report.
constexpr char16_t kVirtualTouch[] = u"Col06";
constexpr UCHAR kVirtualTouchReport = 5;

constexpr USHORT kSentX = 0x4000, kSentY = 0x2000;
constexpr USHORT kLocalX = 0x1000, kLocalY = 0x6000;

// ---- A: the capturing computer ----

// The device path the filter names the screen by: its interface link without "\??\" and the
// interface class.
std::string DevicePathOf(const std::u16string& link) {
  std::u16string path = link.substr(4, link.find(u"#{") - 4);
  return std::string(path.begin(), path.end());
}

// A request of the filter's device-path controls: {set, 0, value (u16), path[260]}.
Bytes PathRequest(UCHAR set, const std::string& path, USHORT value = 0) {
  Bytes request(264, 0);
  request[0] = set;
  std::memcpy(&request[2], &value, sizeof value);
  std::memcpy(&request[4], path.data(), std::min<size_t>(path.size(), 259));
  return request;
}

Bytes TouchMode(ULONG mode) {
  Bytes modes(16, 0);
  modes[0] = 1;
  std::memcpy(&modes[12], &mode, sizeof mode);
  return modes;
}

void TouchCapturingSide(ScenarioContext& context, LinkedComputer& link) {
  if (!LoadService(0)) return context.Fail("the service did not load");
  {
    ControlFile service;
    if (!NT_SUCCESS(service.opened)) return context.Fail("no control device: " + Hex(service.opened));
    context.Result("link path", Hex(service.Set(IOCTL_TDIT_LINK_PATH, LinkPath(link))));
    ControlFile filter(u"\\Device\\tditfltr\\Tandor");
    if (!NT_SUCCESS(filter.opened)) return context.Fail("no filter control device: " + Hex(filter.opened));
    context.Result("enable", Hex(filter.Set(IOCTL_TDIT_FILTER_ENABLE, SetU32(15))));
    context.Result("filter link path", Hex(filter.Set(IOCTL_TDIT_LINK_PATH, LinkPath(link))));
    TouchScreen screen;
    context.Result("touch screen", Hex(screen.plugged));
    // The system's touch client reads the screen: the filter has learnt its reports from it.
    if (!Eventually([] { return !platform::win32::user32::TouchScreens().empty(); })) {
      return context.Fail("nobody reads the touch screen");
    }
    std::string path = DevicePathOf(platform::win32::user32::TouchScreens().front().link);
    Bytes report = PathRequest(0, path);
    NTSTATUS asked = filter.Control(IOCTL_TDIT_DEVICE_TOUCH_REPORT, &report);
    context.Result("touch report", NT_SUCCESS(asked) ? std::to_string(report[2]) : Hex(asked));
    context.Result("unit", Hex(filter.Set(IOCTL_TDIT_DEVICE_UNIT, PathRequest(1, path, kDisplayNumber))));
    // Mode 0: the touch stays on A.
    screen.Touch(kLocalX, kLocalY);
    Eventually([] { return TouchLandings().size() >= 2; });
    std::vector<TouchLanding> local = TouchLandings();
    context.Result("local", Landed(local));
    context.Result("modes", Hex(filter.Set(IOCTL_TDIT_FILTER_MODES, TouchMode(TDIT_MODE_REMOTE))));
    if (!Meet(link)) return context.Fail("the sides did not meet before touching");
    screen.Touch(kSentX, kSentY);
    // The filter routes each report by the mode at the time A's own reader takes it, so mode 0
    // comes back only once B has both reports: none of the touch sent is still waiting here.
    if (!Meet(link)) return context.Fail("the sides did not meet after touching");
    // Back in mode 0 the next touch lands on A again, right after the first: the touch sent never did.
    filter.Set(IOCTL_TDIT_FILTER_MODES, TouchMode(0));
    screen.Touch(kLocalX, kLocalY);
    Eventually([] { return TouchLandings().size() >= 4; });
    context.Result("local again", Landed(TouchLandings()));
    if (!Meet(link)) return context.Fail("the sides did not meet at the end");
  }
  context.Result("unload", Hex(UnloadService()));
}

// ---- B: the injecting computer ----

// B's own opens of the virtual device: its vendor collection, for the touch binding, and its first
// touch collection, opened before any touch comes, whose reports it keeps for this open.
class VirtualTouchCollection {
 public:
  VirtualTouchCollection()
      : vendor_(hid_test::OpenHidCollection(u"Col05")), touch_(hid_test::OpenHidCollection(kVirtualTouch)) {}
  ~VirtualTouchCollection() {
    for (HANDLE h : {vendor_, touch_}) {
      if (h != nullptr) ZwClose(h);
    }
  }
  VirtualTouchCollection(const VirtualTouchCollection&) = delete;
  VirtualTouchCollection& operator=(const VirtualTouchCollection&) = delete;
  bool Open() const { return vendor_ != nullptr && touch_ != nullptr; }
  // Feature 0x33: the collection of `reportId` takes the frames of `deviceNumber`.
  NTSTATUS Bind(UCHAR reportId, UCHAR deviceNumber) {
    Bytes feature(261, 0);
    feature[0] = 0x33;
    feature[1] = reportId;
    feature[2] = deviceNumber;
    return hid_test::HidControl(vendor_, IOCTL_HID_SET_FEATURE, feature.data(), 261, nullptr, 0, nullptr);
  }
  // The next report that has come.
  Bytes NextReport() {
    Bytes report(52, 0);
    IO_STATUS_BLOCK io{};
    if (!NT_SUCCESS(ZwReadFile(touch_, nullptr, nullptr, nullptr, &io, report.data(), 52, nullptr, nullptr))) return {};
    report.resize(io.Information);
    return report;
  }

 private:
  HANDLE vendor_;
  HANDLE touch_;
};

std::string HexBytes(const Bytes& bytes) {
  std::string text;
  char part[4];
  for (UCHAR b : bytes) {
    std::snprintf(part, sizeof part, "%02X", b);
    text += part;
  }
  return text;
}

// Where B's system saw contacts of its virtual touch collection land.
std::vector<TouchLanding> VirtualLandings() {
  std::vector<TouchLanding> landings = TouchLandings();
  std::erase_if(landings, [](const TouchLanding& l) { return l.device.find(kVirtualTouch) == std::u16string::npos; });
  return landings;
}

void TouchInjectingSide(ScenarioContext& context, LinkedComputer& link) {
  if (!LoadService(3)) return context.Fail("the service did not load");
  {
    ControlFile control;
    if (!NT_SUCCESS(control.opened)) return context.Fail("no control device: " + Hex(control.opened));
    context.Result("link path", Hex(control.Set(IOCTL_TDIT_LINK_PATH, LinkPath(link))));
    // The virtual HID device gets its touch collection from EnableFunctions with the touch bit in
    // its Parameters, as an installation with touch writes it before the device comes.
    context.Result("touch functions", Hex(WriteServiceParameter(u"tdithid", u"EnableFunctions", 0xFFFFFFFF)));
    VirtualHidDevice device;
    context.Result("device", Hex(device.added));
    context.Result("hid link path", Hex(device.SetLinkPath(InputChannelPath(link))));
    VirtualTouchCollection touch;
    context.Result("touch collection", touch.Open() ? "open" : "none");
    context.Result("binding", Hex(touch.Bind(kVirtualTouchReport, kDisplayNumber)));
    // Reports reach the opens a collection has: B's touch client must be reading it first.
    bool read = Eventually([] {
      std::vector<platform::win32::user32::TouchScreenInfo> screens = platform::win32::user32::TouchScreens();
      return std::any_of(screens.begin(), screens.end(), [](const auto& s) { return s.link.find(kVirtualTouch) != s.link.npos; });
    });
    context.Result("read by B", read ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet before touching");
    // Once B's system has seen the contact lift, both reports are there for this open too; only
    // then may A take its screen back.
    Eventually([] {
      std::vector<TouchLanding> landed = VirtualLandings();
      return !landed.empty() && !landed.back().tip;
    });
    if (!Meet(link)) return context.Fail("the sides did not meet after touching");
    context.Result("touched", HexBytes(touch.NextReport()));
    context.Result("lifted", HexBytes(touch.NextReport()));
    std::vector<TouchLanding> landed = VirtualLandings();
    context.Result("landed", landed.empty() ? "none" : landed.front().tip ? "touching" : "lifted");
    if (!Meet(link)) return context.Fail("the sides did not meet at the end");
  }
  context.Result("unload", Hex(UnloadService()));
}

TD_COMPUTER_SCENARIO(TouchCapturerX86) { return RunLinkSide(context, true, TouchCapturingSide); }
TD_COMPUTER_SCENARIO(TouchInjector) { return RunLinkSide(context, false, TouchInjectingSide); }

// The virtual touch report of one contact: {report id, id << 4 | state, X, Y, nine empty
// fingers, contact count 1}.
std::string VirtualContact(UCHAR state, USHORT x, USHORT y) {
  Bytes report(52, 0);
  report[0] = kVirtualTouchReport;
  report[1] = static_cast<UCHAR>(5 << 4 | state);
  std::memcpy(&report[2], &x, sizeof x);
  std::memcpy(&report[4], &y, sizeof y);
  report[51] = 1;
  return HexBytes(report);
}

TEST(TditTouchSharing, ATouchOnAnX86ComputersScreenBecomesAContactOfTheVirtualTouchScreenOfItsPeer) {
  ComputersFolder folder;
  tdlink::system_testing::LinkSide host = tdlink::system_testing::HostSide();
  tdlink::system_testing::LinkSide controller = tdlink::system_testing::ControllerSide();
  host.processor = "x86";
  host.devices += "\nps2_keyboard =\nps2_mouse =";
  controller.devices += "\nps2_keyboard =\nps2_mouse =";
  auto outcome = RunTwoComputers({"TDHOST", "TouchCapturerX86", folder.Write("TDHOST", host)},
                                 {"TDCTRL", "TouchInjector", folder.Write("TDCTRL", controller)}, std::chrono::seconds(240));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  auto& a = outcome.first.results;
  auto& b = outcome.second.results;
  EXPECT_EQ(a["link path"], "00000000");
  EXPECT_EQ(a["enable"], "00000000");
  EXPECT_EQ(a["filter link path"], "00000000");
  EXPECT_EQ(a["touch screen"], "00000000");
  EXPECT_EQ(a["touch report"], "1") << "the filter learnt the screen";
  EXPECT_EQ(a["unit"], "00000000");
  EXPECT_EQ(a["modes"], "00000000");
  EXPECT_EQ(b["link path"], "00000000");
  EXPECT_EQ(b["touch functions"], "00000000");
  EXPECT_EQ(b["device"], "00000000");
  EXPECT_EQ(b["touch collection"], "open");
  EXPECT_EQ(b["hid link path"], "00000000");
  EXPECT_EQ(b["binding"], "00000000");
  EXPECT_EQ(b["read by B"], "yes");
  // Tip and in range without a confidence field: the state of a confident contact (7); lifted,
  // in range alone (1). The two screens' logical ranges are alike, so the values are A's own.
  EXPECT_EQ(b["touched"], VirtualContact(7, kSentX, kSentY));
  EXPECT_EQ(b["lifted"], VirtualContact(1, kSentX, kSentY));
  EXPECT_EQ(b["landed"], "touching") << "B's system saw the contact come first";
  // A saw its local touches, and nothing of the one it sent between them.
  EXPECT_FALSE(a["local"].empty());
  EXPECT_EQ(a["local again"], a["local"] + " " + a["local"]);
  for (auto* side : {&a, &b}) {
    EXPECT_EQ((*side)["unload"], "00000000");
    EXPECT_EQ((*side)["shutdown"], "clean");
  }
}

}  // namespace
