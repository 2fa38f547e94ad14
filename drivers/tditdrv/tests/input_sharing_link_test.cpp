// Input sharing end to end on two computers: A (the host computer) captures its PS/2 and USB
// keyboards and its PS/2 mouse in mode 2; B (the controller computer, x64) injects them through the
// virtual HID device under its HID stacks. Keys typed on A reach B's focused edit box as those
// characters, A's motion moves B's pointer by its sum, a click lands there, and the cable pulled
// while Shift and a button are held on A releases both on B, after which A's keys are A's again.
// B captures its own devices meanwhile: the virtual device is never among them.
#include <gtest/gtest.h>

#include <wdm.h>
#include <ntddkbd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drivers/tditdrv/tests/capture_modes.h"
#include "drivers/tditdrv/tests/linked_service.h"
#include "drivers/tditdrv/tests/typing_target.h"
#include "drivers/tditdrv/tests/virtual_hid_device.h"
#include "include/tdit_ioctl.h"
#include "include/tditfltr_ioctl.h"
#include "platform/classdrv/hidclass/tests/test_hid_minidriver.h"
#include "platform/classdrv/hidparse/tests/hid_test_descriptors.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/file_io_control.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/machine/ps2_boot_models.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/user32/keyboard_input.h"
#include "platform/win32/user32/mouse_input.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"

namespace {

using platform::machine::RunTwoComputers;
using platform::machine::ScenarioContext;
using tdlink::system_testing::Channel;
using tdlink::system_testing::ComputersFolder;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::system_testing::Transfer;
using namespace tdit_test;

// ---- A: the capturing computer ----

constexpr WORD kShift = kLeftShiftScanCode;

// Set-1 scan codes of "Hello, Wxorld!", then the cursor back before the x (E0 Left) and Delete.
const std::vector<Stroke> kTyping = {
    {0x23, true},  {0x12, false}, {0x26, false}, {0x26, false}, {0x18, false}, {0x33, false}, {0x39, false},
    {0x11, true},  {0x2D, false}, {0x18, false}, {0x13, false}, {0x26, false}, {0x20, false}, {0x02, true},
    {0xE04B, false}, {0xE04B, false}, {0xE04B, false}, {0xE04B, false}, {0xE04B, false}, {0xE04B, false},
    {0xE053, false}};

// A's USB keyboard: a boot keyboard of the test HID minidriver, plugged in for the scenario's life.
class UsbKeyboard {
 public:
  UsbKeyboard() {
    hid_minidriver::Load();
    hid_minidriver::SetReportDescriptor(hid_test::BootKeyboard());
    plugged = hid_minidriver::PlugDevice(&path_);
  }
  ~UsbKeyboard() {
    if (NT_SUCCESS(plugged)) platform::kernel::pnp::UnplugRootDevice(path_);
    platform::kernel::pnp::WaitForPnpIdle();
    tdlink::testing::PollUntil([] { return !hid_minidriver::DevicesRemain(); }, kPatience);
    hid_minidriver::Unload();
  }
  // A boot keyboard's report: the modifier bits, a reserved byte and one key's usage.
  void Report(UCHAR modifiers, UCHAR usage) { hid_minidriver::PushInputReport({modifiers, 0, usage, 0, 0, 0, 0, 0}); }
  void Type(const std::vector<std::pair<UCHAR, bool>>& strokes) {
    for (auto [usage, shifted] : strokes) {
      UCHAR modifiers = shifted ? 0x02 : 0;  // left Shift
      if (shifted) Report(modifiers, 0);
      Report(modifiers, usage);
      Report(modifiers, 0);
      if (shifted) Report(0, 0);
    }
  }
  NTSTATUS plugged;

 private:
  std::u16string path_;
};

// On the USB keyboard: End, then " :)".
const std::vector<std::pair<UCHAR, bool>> kUsbTyping = {{0x4D, false}, {0x2C, false}, {0x33, true}, {0x27, true}};

// The filter's keyboard, mouse and touch modes: all sent to the peer.
std::vector<UCHAR> FilterModes() {
  std::vector<UCHAR> modes(16, 0);
  modes[0] = 1;
  modes[4] = modes[8] = modes[12] = TDIT_MODE_REMOTE;
  return modes;
}

// An x64 computer captures in the service's own filters over the class devices; an x86 one in
// tditfltr below them (the service's FilterTypes 0 there), which captures for the service as its
// capture client and is set through its own control device.
void CapturingSide(ScenarioContext& context, LinkedComputer& link, bool x86) {
  if (!LoadService(x86 ? 0 : 3)) return context.Fail("the service did not load");
  {
    ControlFile service;
    if (!NT_SUCCESS(service.opened)) return context.Fail("no control device: " + Hex(service.opened));
    context.Result("link path", Hex(service.Set(IOCTL_TDIT_LINK_PATH, LinkPath(link))));
    std::unique_ptr<ControlFile> filter;
    if (x86) {
      filter = std::make_unique<ControlFile>(u"\\Device\\tditfltr\\Tandor");
      if (!NT_SUCCESS(filter->opened)) return context.Fail("no filter control device: " + Hex(filter->opened));
    }
    ControlFile& capture = x86 ? *filter : service;
    platform::ps2::Ps2Keyboard* keyboard = platform::machine::Ps2KeyboardModel();
    platform::ps2::Ps2Mouse* mouse = platform::machine::Ps2MouseModel();
    if (keyboard == nullptr || mouse == nullptr) return context.Fail("no PS/2 keyboard or mouse");
    UsbKeyboard usb;
    context.Result("usb keyboard", Hex(usb.plugged));
    capture.Set(IOCTL_TDIT_FILTER_ENABLE, SetU32(x86 ? 15 : TDIT_CLASS_KEYBOARD | TDIT_CLASS_MOUSE));
    context.Result("attached", AttachedTo(capture, keyboard) ? "yes" : "no");
    if (x86) context.Result("filter link path", Hex(capture.Set(IOCTL_TDIT_LINK_PATH, LinkPath(link))));
    context.Result("warmed up", CycleTheInputThreadsReads(keyboard, mouse) ? "yes" : "no");
    // The same for the USB keyboard's reads: a Shift of its own, still local.
    PressedLocally(VK_SHIFT);
    usb.Report(0x02, 0);
    usb.Report(0, 0);
    context.Result("usb warmed up", Eventually([] { return PressedLocally(VK_SHIFT); }) ? "yes" : "no");
    context.Result("modes", Hex(x86 ? capture.Set(IOCTL_TDIT_FILTER_MODES, FilterModes()) : SendToThePeer(capture)));
    if (!Meet(link)) return context.Fail("the sides did not meet before typing");
    context.Result("typed", Type(keyboard, kTyping) ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet after typing");
    // Two keyboards' keys keep their order only each: the USB keyboard types once B has the text.
    if (!Meet(link)) return context.Fail("the sides did not meet after the text arrived");
    usb.Type(kUsbTyping);
    if (!Meet(link)) return context.Fail("the sides did not meet after typing on the USB keyboard");
    bool moved = MoveBy(mouse);
    context.Result("moved", moved ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet after moving");
    moved = mouse->SetButtons(platform::ps2::Ps2Mouse::kLeft) && mouse->SetButtons(0);
    context.Result("clicked", moved ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet after the click");
    // Shift and the left button held when the cable goes.
    bool held = keyboard->Press(kShift) && mouse->SetButtons(platform::ps2::Ps2Mouse::kLeft);
    context.Result("held", held ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet with keys held");
    // The large write runs into the cable's cut.
    Channel bulk(link.devicePath, 0);
    std::unique_ptr<Transfer> write = bulk.StartWrite(tdlink::system_testing::Pattern(4u << 20, 7));
    write->Wait();
    keyboard->Release(kShift);
    mouse->SetButtons(0);
    // With the link gone, mode 2 keeps A's keys on A.
    PressedLocally('Q');
    bool local = Eventually([&] {
      keyboard->Tap(0x10);
      return PressedLocally('Q');
    });
    context.Result("local after the cut", local ? "yes" : "no");
  }
  context.Result("unload", Hex(UnloadService()));
}

// ---- B: the injecting computer ----

std::string Point(POINT p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

void InjectingSide(ScenarioContext& context, LinkedComputer& link) {
  if (!LoadService(3)) return context.Fail("the service did not load");
  {
    ControlFile control;
    if (!NT_SUCCESS(control.opened)) return context.Fail("no control device: " + Hex(control.opened));
    context.Result("link path", Hex(control.Set(IOCTL_TDIT_LINK_PATH, LinkPath(link))));
    VirtualHidDevice device;
    context.Result("device", Hex(device.added));
    context.Result("hid link path", Hex(device.SetLinkPath(InputChannelPath(link))));
    // B captures its own keyboard and mouse too: the virtual device's collections, there since
    // before the attach round, are passed through, or nothing typed on A would arrive.
    context.Result("own capture", CaptureOwnInput(control) ? "yes" : "no");
    TypingTarget target;
    SetCursorPos(500, 500);
    if (!Meet(link)) return context.Fail("the sides did not meet before typing");
    if (!Meet(link)) return context.Fail("the sides did not meet after typing");
    context.Result("text", target.TextOnceItIs(u"Hello, World!"));
    if (!Meet(link)) return context.Fail("the sides did not meet after the text arrived");
    if (!Meet(link)) return context.Fail("the sides did not meet after typing on the USB keyboard");
    context.Result("usb text", target.TextOnceItIs(u"Hello, World! :)"));
    const POINT expected{500 + kMovesSum.x, 500 + kMovesSum.y};
    if (!Meet(link)) return context.Fail("the sides did not meet after moving");
    POINT at{};
    Eventually([&] { return GetCursorPos(&at) && at.x == expected.x && at.y == expected.y; });
    context.Result("moved by", Point({at.x - 500, at.y - 500}));
    if (!Meet(link)) return context.Fail("the sides did not meet after the click");
    Eventually([&] { return target.LastClick().has_value(); });
    std::optional<POINT> click = target.LastClick();
    context.Result("click", click ? Point({click->x + TypingTarget::kFrame.left, click->y + TypingTarget::kFrame.top})
                                  : "none");
    context.Result("held on B", Eventually([] { return Down(VK_SHIFT) && Down(VK_LBUTTON); }) ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet with keys held");
    Channel bulk(link.devicePath, 0);
    std::unique_ptr<Transfer> read = bulk.StartRead(4u << 20);
    bool released = Eventually([] { return !Down(VK_SHIFT) && !Down(VK_LBUTTON); });
    context.Result("released on B", released ? "yes" : "no");
    read->Wait();
  }
  context.Result("unload", Hex(UnloadService()));
}

TD_COMPUTER_SCENARIO(SharingCapturer) {
  return RunLinkSide(context, true, [](ScenarioContext& c, LinkedComputer& l) { CapturingSide(c, l, false); }, false);
}
TD_COMPUTER_SCENARIO(SharingCapturerX86) {
  return RunLinkSide(context, true, [](ScenarioContext& c, LinkedComputer& l) { CapturingSide(c, l, true); }, false);
}
TD_COMPUTER_SCENARIO(SharingInjector) { return RunLinkSide(context, false, InjectingSide); }

void SharedInputOnTwoComputers(const std::string& processor) {
  ComputersFolder folder;
  tdlink::system_testing::LinkSide host = tdlink::system_testing::HostSide();
  tdlink::system_testing::LinkSide controller = tdlink::system_testing::ControllerSide();
  host.processor = processor;
  host.devices += "\nps2_keyboard =\nps2_mouse =";
  // B's own keyboard and mouse bring up its input drivers and input thread.
  controller.devices += "\nps2_keyboard =\nps2_mouse =";
  host.mode = controller.mode = "connect";
  host.socket = "host.sock";
  controller.socket = "device.sock";
  tdlink::system_testing::CuttableCable cable(folder.Root() / host.socket, folder.Root() / controller.socket, 1u << 20);
  std::string capturer = processor == "x86" ? "SharingCapturerX86" : "SharingCapturer";
  auto outcome = RunTwoComputers({"TDHOST", capturer, folder.Write("TDHOST", host)},
                                 {"TDCTRL", "SharingInjector", folder.Write("TDCTRL", controller)},
                                 std::chrono::seconds(240));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  auto& a = outcome.first.results;
  auto& b = outcome.second.results;
  EXPECT_TRUE(cable.Cut());
  EXPECT_EQ(a["link path"], "00000000");
  EXPECT_EQ(b["link path"], "00000000");
  EXPECT_EQ(b["device"], "00000000");
  EXPECT_EQ(b["hid link path"], "00000000");
  EXPECT_EQ(b["own capture"], "yes");
  EXPECT_EQ(a["attached"], "yes");
  EXPECT_EQ(a["filter link path"], processor == "x86" ? "00000000" : "");
  EXPECT_EQ(a["usb keyboard"], "00000000");
  EXPECT_EQ(a["warmed up"], "yes");
  EXPECT_EQ(a["usb warmed up"], "yes");
  EXPECT_EQ(a["modes"], "00000000");
  EXPECT_EQ(a["typed"], "yes");
  EXPECT_EQ(b["text"], "Hello, World!");
  EXPECT_EQ(b["usb text"], "Hello, World! :)");
  EXPECT_EQ(a["moved"], "yes");
  EXPECT_EQ(b["moved by"], "186,-71");
  EXPECT_EQ(a["clicked"], "yes");
  EXPECT_EQ(b["click"], "686,429");
  EXPECT_EQ(a["held"], "yes");
  EXPECT_EQ(b["held on B"], "yes");
  EXPECT_EQ(b["released on B"], "yes");
  EXPECT_EQ(a["local after the cut"], "yes");
  for (auto* side : {&a, &b}) {
    EXPECT_EQ((*side)["unload"], "00000000");
    EXPECT_EQ((*side)["shutdown"], "clean");
  }
}

TEST(TditInputSharing, TypingMotionAndAClickOnAReachBAndAPulledCableReleasesWhatWasHeld) {
  // A as an x64 computer and as an x86 one; B is x64.
  for (const char* processor : {"x64", "x86"}) {
    SCOPED_TRACE(processor);
    SharedInputOnTwoComputers(processor);
  }
}

}  // namespace
