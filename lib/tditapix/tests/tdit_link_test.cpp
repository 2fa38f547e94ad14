// The input library in a program on each of two computers joined by the cable, as the system
// library drives it; A is the host computer, B the controller computer.
// - A places its peer at the right and B's callback hears that A is at its left; with sharing
//   enabled on both, Switch(1) on A sends A's keyboard and mouse to B (A's modes 2, 2, 0, B's
//   input local) and Switch(0) takes them back. A's mouse pushed on past A's right edge with a
//   button held crosses nothing; without one it sends the input over, and B's pointer follows A's
//   mouse through B's virtual HID device, whose vendor collection took the link path. B's pointer
//   at B's left edge with A's mouse pushed on left makes A's input local again, and B lets go of
//   the Shift that A held.
// - B places A at its right. B's mouse pushed past that edge moves A's pointer; what B types edits
//   A's focused edit box, and SendKeys on A types there too; B's mouse back over the edge makes
//   B's input B's again. Over once more, the cable is pulled while Shift and a button are held on
//   B: A lets go of both, and B's keys are B's at once. B runs once as an x64 computer and once as
//   an x86 one, which captures through its input filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "drivers/tditdrv/tests/linked_service.h"
#include "drivers/tditdrv/tests/typing_target.h"
#include "drivers/tditdrv/tests/virtual_hid_device.h"
#include "lib/tditapix/tests/link_client_program.h"
#include "lib/tditapix/tests/service_view.h"
#include "platform/machine/ps2_boot_models.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/user32/keyboard_input.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/window_geometry.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"

namespace {

using platform::machine::RunTwoComputers;
using platform::machine::ScenarioContext;
using platform::ps2::Ps2Keyboard;
using platform::ps2::Ps2Mouse;
using tdit_test::Down;
using tdit_test::Eventually;
using tdit_test::Meet;
using tdit_test::ServiceView;
using tdlink::system_testing::Channel;
using tdlink::system_testing::ComputersFolder;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::system_testing::Transfer;

constexpr WORD kShift = tdit_test::kLeftShiftScanCode;

std::string Modes(ServiceView& service) {
  std::string text;
  for (ULONG mode : service.Modes()) text += (text.empty() ? "" : " ") + std::to_string(mode);
  return text;
}

POINT Cursor() {
  POINT at{};
  GetCursorPos(&at);
  return at;
}

std::string Point(POINT p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// What an x64 installation gives the service: it captures keyboards and mice. (On x86 the
// input filter captures for it, and the service's own filters stay off.)
bool CaptureKeyboardsAndMice() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Services\\tditdrv\\Parameters", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD filterTypes = 3;
  const LONG set = RegSetValueExW(key, u"FilterTypes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&filterTypes),
                                  sizeof filterTypes);
  RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

// The pointer's position once it is `from` moved by kMoves, or where it is at the deadline, as
// the distance it went.
std::string MovedBy(POINT from) {
  Eventually([&] {
    POINT at = Cursor();
    return at.x == from.x + tdit_test::kMovesSum.x && at.y == from.y + tdit_test::kMovesSum.y;
  });
  POINT at = Cursor();
  return Point({at.x - from.x, at.y - from.y});
}

// Moves this side's pointer by (dx, dy) and waits until the move has been applied, so that no
// moves pile up: the caller makes sure the pointer can go that way.
bool MoveAndWait(Ps2Mouse* mouse, LONG dx, LONG dy) {
  const POINT before = Cursor();
  mouse->Move(dx, dy);
  return Eventually([&] {
    const POINT at = Cursor();
    return at.x != before.x || at.y != before.y;
  });
}

// A pixel off the right edge and back, once the service has seen each (the monitor tells it only
// what it sees change): the edge state is then the pointer's own, 3, and anything the monitor
// was signalled before has been handled.
std::string OffTheEdgeAndBack(Ps2Mouse* mouse, ServiceView& service, LONG right) {
  while (Cursor().x >= right) {
    if (!MoveAndWait(mouse, -1, 0)) return "the pointer does not leave the edge";
  }
  if (!Eventually([&] { return service.EdgeState() == 0; })) return "the edge state stays a pixel off the edge";
  while (Cursor().x < right) {
    if (!MoveAndWait(mouse, 1, 0)) return "the pointer does not come back to the edge";
  }
  if (!Eventually([&] { return service.EdgeState() == 3; })) return "no edge state back at the edge";
  return "";
}

// Takes the pointer to the right edge with the left button held, where the monitor tells the
// service that it rests on the edge facing the peer (edge state 3), and pushes on: nothing
// crosses with the button held. Returns the modes then (or where it stopped). A click of the
// middle button after the pushes, seen here, shows that they have been applied (the pointer
// cannot show it at the edge).
std::string PushWithAButtonHeld(Ps2Mouse* mouse, ServiceView& service) {
  mouse->SetButtons(Ps2Mouse::kLeft);
  // Off the top row first: in the top-right corner the top edge decides, and it faces no one.
  while (Cursor().y < 200) {
    if (!MoveAndWait(mouse, 0, 40)) return "not off the top row";
  }
  const LONG right = GetSystemMetrics(SM_CXSCREEN) - 1;
  while (Cursor().x < right) {
    if (!MoveAndWait(mouse, 40, 0)) return "not at the right edge";
  }
  std::string stopped = OffTheEdgeAndBack(mouse, service, right);
  if (!stopped.empty()) return stopped;
  tdit_test::PressedLocally(VK_MBUTTON);
  mouse->Move(40, 0);
  mouse->Move(40, 0);
  mouse->SetButtons(Ps2Mouse::kLeft | Ps2Mouse::kMiddle);
  mouse->SetButtons(Ps2Mouse::kLeft);
  if (!Eventually([] { return tdit_test::PressedLocally(VK_MBUTTON); })) return "the pushes were not applied";
  stopped = OffTheEdgeAndBack(mouse, service, right);
  if (!stopped.empty()) return stopped;
  return Modes(service);
}

// Then, the button released, pushes send keyboard and mouse to the peer: the modes once they are
// 2, 2, 0 (or at the deadline). (One push is enough, but on an x86 computer one was seen, twice in
// some forty runs, not to cross; the pushes go on, and a lasting refusal still shows.)
std::string PushOver(Ps2Mouse* mouse, ServiceView& service) {
  mouse->SetButtons(0);
  Eventually([&] {
    mouse->Move(1, 0);
    return Modes(service) == "2 2 0";
  });
  return Modes(service);
}

// Pushes may still go over when the modes change before they are routed; a click of the middle
// button, which goes over, tells the peer when they have been applied there (CameOver). The click
// comes after a meeting of the sides, by when the capture has the new modes too (an x86
// computer's input filter hears them from the service).
bool ClickOver(Ps2Mouse* mouse) { return mouse->SetButtons(Ps2Mouse::kMiddle) && mouse->SetButtons(0); }

// On the peer: once the middle click has come (nothing else presses that button), the pointer
// is where the push left it. The click is looked for since the side's start.
void ForgetMiddleClicks() { tdit_test::PressedLocally(VK_MBUTTON); }
bool CameOver() { return Eventually([] { return tdit_test::PressedLocally(VK_MBUTTON); }); }

// Takes the peer's pointer to the peer's left edge, facing this side, with this side's input
// over there: moves left until the peer, which has seen its pointer there, meets this side.
bool ToThePeersLeftEdge(Ps2Mouse* mouse, LinkedComputer& link) {
  std::future<bool> met = std::async(std::launch::async, [&] { return Meet(link); });
  do {
    mouse->Move(-60, 0);
  } while (met.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
  return met.get();
}

// On the peer: whether its monitor has told its service that its pointer rests on that edge
// (which the service tells this side).
bool AtTheLeftEdge(ServiceView& service) { return Eventually([&] { return service.EdgeState() == 1; }); }

// Once the peer has its pointer there, pushes left make this side's input local again: the
// modes once they are 0, 0, 0 (or at the deadline). The peer's word that its pointer is there
// comes on the input channel and may come after the meeting, so the pushes go on until it has;
// each is a pixel, so those that follow locally leave the pointer where its moves show.
std::string PushBack(Ps2Mouse* mouse, ServiceView& service) {
  Eventually([&] {
    mouse->Move(-1, 0);
    return Modes(service) == "0 0 0";
  });
  return Modes(service);
}

// Whether this side's own mouse moves its pointer again: up, since the way to the edge left it
// off the top row.
bool MovesLocally(Ps2Mouse* mouse) { return MoveAndWait(mouse, 0, -5); }

using SideClient = tdit_test::SideClient;

// The placing side places its peer at the right anew until the peer has heard it (the services
// may not have each other yet); the other side's callback hears the mirrored side, 1.
bool PlaceAtTheRight(ScenarioContext& context, LinkedComputer& link, SideClient& client, bool placing) {
  if (placing) {
    // Each placement is through before the next, so none comes after the peer has heard one.
    auto placements = [&] {
      std::vector<std::string> output = client.Program().DebugOutput();
      return std::count_if(output.begin(), output.end(),
                           [](const std::string& line) { return line.find("tditclient: placed") != std::string::npos; });
    };
    std::future<bool> heard = std::async(std::launch::async, [&] { return Meet(link); });
    do {
      const auto before = placements();
      client.events.PlacePeerRight();
      Eventually([&] { return placements() > before; });
    } while (heard.wait_for(std::chrono::seconds(2)) != std::future_status::ready);
    context.Result("placed", client.Program().Said("tditclient: placed 0") ? "yes" : "no");
    return heard.get();
  }
  const bool heard = Eventually([&] { return client.Program().Said("tditclient: side 1"); });
  context.Result("side", heard ? "1" : "not heard");
  return Meet(link);
}

// ---- A places B at its right; A's input goes over and comes back ----

void ClientSide(ScenarioContext& context, LinkedComputer& link) {
  const bool a = link.host;
  if (!CaptureKeyboardsAndMice()) return context.Fail("the service's parameters could not be written");
  // The virtual HID device of an x64 computer, on B with every collection it can have: the
  // library must pick its vendor collection from among the keyboard, mouse and touch ones.
  tdit_test::VirtualHidDevice device(a ? 0 : 0xFFFFFFFF);
  context.Result("hid link path before", device.LinkPath());
  if (!a) SetCursorPos(500, 500);
  {
    SideClient client(context, link);
    if (!client.Ready()) return;
    ServiceView service;
    context.Result("hid link path", device.LinkPath() == tdit_test::InputChannelPath(link) ? "the channel" : device.LinkPath());
    Ps2Keyboard* keyboard = platform::machine::Ps2KeyboardModel();
    Ps2Mouse* mouse = platform::machine::Ps2MouseModel();
    if (keyboard == nullptr || mouse == nullptr) return context.Fail("no PS/2 keyboard or mouse");
    if (a) context.Result("warmed up", tdit_test::CycleTheInputThreadsReads(keyboard, mouse) ? "yes" : "no");
    if (!a) ForgetMiddleClicks();
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (!PlaceAtTheRight(context, link, client, a)) return context.Fail("the sides did not meet");
    if (a) {
      client.events.SwitchOver();
      Eventually([&] { return Modes(service) == "2 2 0"; });
      context.Result("modes over", Modes(service));
    }
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (!a) context.Result("modes while over", Modes(service));
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (a) {
      client.events.SwitchBack();
      Eventually([&] { return Modes(service) == "0 0 0"; });
      context.Result("modes back", Modes(service));
      context.Result("modes with a button held", PushWithAButtonHeld(mouse, service));
      context.Result("modes pushed", PushOver(mouse, service));
    }
    if (!Meet(link)) return context.Fail("the sides did not meet after the push");
    if (a) ClickOver(mouse);
    if (!a) context.Result("came over", CameOver() ? "yes" : "no");
    const POINT before = Cursor();
    if (!Meet(link)) return context.Fail("the sides did not meet before moving");
    if (a) context.Result("moved", tdit_test::MoveBy(mouse) ? "yes" : "no");
    if (!a) context.Result("moved by", MovedBy(before));
    if (!Meet(link)) return context.Fail("the sides did not meet after moving");
    if (a) context.Result("shift held", keyboard->Press(kShift) ? "yes" : "no");
    if (!a) context.Result("shift on B", Eventually([] { return Down(VK_SHIFT); }) ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet with Shift held");
    if (a && !ToThePeersLeftEdge(mouse, link)) return context.Fail("the sides did not meet at the edge");
    if (!a) context.Result("at the edge", AtTheLeftEdge(service) ? "yes" : "no");
    if (!a && !Meet(link)) return context.Fail("the sides did not meet at the edge");
    if (a) {
      context.Result("modes pushed back", PushBack(mouse, service));
      keyboard->Release(kShift);
      context.Result("local again", MovesLocally(mouse) ? "yes" : "no");
    }
    if (!a) context.Result("shift released on B", Eventually([] { return !Down(VK_SHIFT); }) ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet");
    context.Result("exit", client.Quit());
  }
  tdit_test::RemoveInstalledService();
  if (!Meet(link)) return context.Fail("the sides did not meet at the end");
}

TD_COMPUTER_SCENARIO(HostInputClient) { return RunLinkSide(context, true, ClientSide); }
TD_COMPUTER_SCENARIO(ControllerInputClient) { return RunLinkSide(context, false, ClientSide); }

TEST(TditLink, APlacedPeerIsHeardOnTheOtherComputerAndSwitchesOrAPushPastTheEdgeSendTheInputThereAndBack) {
  ComputersFolder folder;
  tdlink::system_testing::LinkSide host = tdlink::system_testing::HostSide();
  host.devices += "\nps2_keyboard =\nps2_mouse =";
  // B's keyboard and mouse bring up its input drivers and input thread.
  tdlink::system_testing::LinkSide controller = tdlink::system_testing::ControllerSide();
  controller.devices += "\nps2_keyboard =\nps2_mouse =";
  auto outcome = RunTwoComputers({"TDHOST", "HostInputClient", folder.Write("TDHOST", host)},
                                 {"TDCTRL", "ControllerInputClient", folder.Write("TDCTRL", controller)},
                                 std::chrono::seconds(240));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  auto& a = outcome.first.results;
  auto& b = outcome.second.results;
  EXPECT_EQ(a["path"], "taken");
  EXPECT_EQ(b["path"], "taken");
  for (auto* side : {&a, &b}) {
    EXPECT_EQ((*side)["hid link path before"], "");
    EXPECT_EQ((*side)["hid link path"], "the channel");
  }
  EXPECT_EQ(a["warmed up"], "yes");
  EXPECT_EQ(a["placed"], "yes");
  EXPECT_EQ(b["side"], "1");
  EXPECT_EQ(a["modes over"], "2 2 0");
  EXPECT_EQ(b["modes while over"], "0 0 0");
  EXPECT_EQ(a["modes back"], "0 0 0");
  EXPECT_EQ(a["modes with a button held"], "0 0 0");
  EXPECT_EQ(a["modes pushed"], "2 2 0");
  EXPECT_EQ(b["came over"], "yes");
  EXPECT_EQ(a["moved"], "yes");
  EXPECT_EQ(b["moved by"], Point(tdit_test::kMovesSum));
  EXPECT_EQ(a["shift held"], "yes");
  EXPECT_EQ(b["shift on B"], "yes");
  EXPECT_EQ(b["at the edge"], "yes");
  EXPECT_EQ(a["modes pushed back"], "0 0 0");
  EXPECT_EQ(a["local again"], "yes");
  EXPECT_EQ(b["shift released on B"], "yes");
  EXPECT_EQ(a["exit"], "0");
  EXPECT_EQ(b["exit"], "0");
  for (auto* side : {&outcome.first, &outcome.second}) EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
}

// ---- B places A at its right; B's input goes over, types there, comes back; the cable is pulled ----

// Typed on B: "ello, Wxorld", back before the x (E0 Left) and Delete, Home, "H", End, "!":
// "Hello, World!", whose last key shows that the caret is at its end.
const std::vector<tdit_test::Stroke> kTyping = {
    {0x12, false},   {0x26, false},   {0x26, false},   {0x18, false},   {0x33, false},   {0x39, false},
    {0x11, true},    {0x2D, false},   {0x18, false},   {0x13, false},   {0x26, false},   {0x20, false},
    {0xE04B, false}, {0xE04B, false}, {0xE04B, false}, {0xE04B, false}, {0xE04B, false}, {0xE053, false},
    {0xE047, false}, {0x23, true},    {0xE04F, false}, {0x02, true}};

// A: the computer B's input comes to, through its virtual HID device.
void ReceivingSide(ScenarioContext& context, LinkedComputer& link) {
  if (!CaptureKeyboardsAndMice()) return context.Fail("the service's parameters could not be written");
  tdit_test::VirtualHidDevice device;
  context.Result("hid link path before", device.LinkPath());
  tdit_test::TypingTarget target;
  SetCursorPos(500, 500);
  {
    SideClient client(context, link);
    if (!client.Ready()) return;
    ServiceView service;
    context.Result("hid link path", device.LinkPath() == tdit_test::InputChannelPath(link) ? "the channel" : device.LinkPath());
    ForgetMiddleClicks();
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (!PlaceAtTheRight(context, link, client, false)) return context.Fail("the sides did not meet");
    if (!Meet(link)) return context.Fail("the sides did not meet after the push");
    context.Result("came over", CameOver() ? "yes" : "no");
    const POINT before = Cursor();
    if (!Meet(link)) return context.Fail("the sides did not meet before moving");
    if (!Meet(link)) return context.Fail("the sides did not meet after moving");
    context.Result("moved by", MovedBy(before));
    if (!Meet(link)) return context.Fail("the sides did not meet after typing");
    context.Result("text", target.TextOnceItIs(u"Hello, World!"));
    client.events.SendKeys();
    context.Result("keys", Eventually([&] { return client.Program().Said("tditclient: keys "); })
                               ? (client.Program().Said("tditclient: keys 0") ? "sent" : "refused")
                               : "not sent");
    context.Result("text with keys", target.TextOnceItIs(u"Hello, World! :-)"));
    if (!Meet(link)) return context.Fail("the sides did not meet after the keys");
    context.Result("at the edge", AtTheLeftEdge(service) ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet at the edge");
    if (!Meet(link)) return context.Fail("the sides did not meet after the return");
    if (!Meet(link)) return context.Fail("the sides did not meet over again");
    context.Result("held on A", Eventually([] { return Down(VK_SHIFT) && Down(VK_LBUTTON); }) ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet with keys held");
    // The large write runs into the cable's cut.
    Channel bulk(link.devicePath, 0);
    std::unique_ptr<Transfer> write = bulk.StartWrite(tdlink::system_testing::Pattern(4u << 20, 7));
    context.Result("released on A", Eventually([] { return !Down(VK_SHIFT) && !Down(VK_LBUTTON); }) ? "yes" : "no");
    write->Wait();
    context.Result("exit", client.Quit());
  }
  tdit_test::RemoveInstalledService();
}

// B: the computer whose keyboard and mouse go over to A.
void SendingSide(ScenarioContext& context, LinkedComputer& link, bool x86) {
  if (!x86 && !CaptureKeyboardsAndMice()) return context.Fail("the service's parameters could not be written");
  // An x64 computer has the virtual HID device; an x86 one has none, so its HID proxy refuses the
  // link path after the service and the filter have taken it.
  std::unique_ptr<tdit_test::VirtualHidDevice> device;
  if (!x86) device = std::make_unique<tdit_test::VirtualHidDevice>();
  {
    SideClient client(context, link, x86 ? "tditapi.dll" : "tditapix.dll");
    if (!client.Ready()) return;
    ServiceView service;
    context.Result("service link path", service.LinkPath() == tdit_test::InputChannelPath(link) ? "the channel" : service.LinkPath());
    Ps2Keyboard* keyboard = platform::machine::Ps2KeyboardModel();
    Ps2Mouse* mouse = platform::machine::Ps2MouseModel();
    if (keyboard == nullptr || mouse == nullptr) return context.Fail("no PS/2 keyboard or mouse");
    context.Result("warmed up", tdit_test::CycleTheInputThreadsReads(keyboard, mouse) ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (!PlaceAtTheRight(context, link, client, true)) return context.Fail("the sides did not meet");
    context.Result("modes with a button held", PushWithAButtonHeld(mouse, service));
    context.Result("modes pushed", PushOver(mouse, service));
    if (!Meet(link)) return context.Fail("the sides did not meet after the push");
    ClickOver(mouse);
    if (!Meet(link)) return context.Fail("the sides did not meet before moving");
    context.Result("moved", tdit_test::MoveBy(mouse) ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet after moving");
    context.Result("typed", tdit_test::Type(keyboard, kTyping) ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet after typing");
    if (!Meet(link)) return context.Fail("the sides did not meet after the keys");
    if (!ToThePeersLeftEdge(mouse, link)) return context.Fail("the sides did not meet at the edge");
    context.Result("modes pushed back", PushBack(mouse, service));
    context.Result("local again", MovesLocally(mouse) ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet after the return");
    context.Result("modes with a button held again", PushWithAButtonHeld(mouse, service));
    context.Result("modes over again", PushOver(mouse, service));
    if (!Meet(link)) return context.Fail("the sides did not meet over again");
    context.Result("held", keyboard->Press(kShift) && mouse->SetButtons(Ps2Mouse::kLeft) ? "yes" : "no");
    if (!Meet(link)) return context.Fail("the sides did not meet with keys held");
    Channel bulk(link.devicePath, 0);
    std::unique_ptr<Transfer> read = bulk.StartRead(4u << 20);
    read->Wait();
    keyboard->Release(kShift);
    mouse->SetButtons(0);
    // With the link gone, B's keys stay on B.
    tdit_test::PressedLocally('Q');
    context.Result("local after the cut", Eventually([&] {
                     keyboard->Tap(0x10);
                     return tdit_test::PressedLocally('Q');
                   })
                                              ? "yes"
                                              : "no");
    context.Result("exit", client.Quit());
  }
  tdit_test::RemoveInstalledService();
}

TD_COMPUTER_SCENARIO(ReceivingInputClient) { return RunLinkSide(context, true, ReceivingSide, false); }
TD_COMPUTER_SCENARIO(SendingInputClient) {
  return RunLinkSide(context, false, [](ScenarioContext& c, LinkedComputer& l) { SendingSide(c, l, false); });
}
TD_COMPUTER_SCENARIO(SendingInputClientX86) {
  return RunLinkSide(context, false, [](ScenarioContext& c, LinkedComputer& l) { SendingSide(c, l, true); });
}

void SharedInputFromB(const std::string& processor) {
  ComputersFolder folder;
  tdlink::system_testing::LinkSide host = tdlink::system_testing::HostSide();
  tdlink::system_testing::LinkSide controller = tdlink::system_testing::ControllerSide();
  controller.processor = processor;
  // A's keyboard and mouse bring up its input drivers and input thread.
  host.devices += "\nps2_keyboard =\nps2_mouse =";
  controller.devices += "\nps2_keyboard =\nps2_mouse =";
  host.mode = controller.mode = "connect";
  host.socket = "host.sock";
  controller.socket = "device.sock";
  tdlink::system_testing::CuttableCable cable(folder.Root() / host.socket, folder.Root() / controller.socket, 1u << 20);
  auto outcome = RunTwoComputers(
      {"TDHOST", "ReceivingInputClient", folder.Write("TDHOST", host)},
      {"TDCTRL", processor == "x86" ? "SendingInputClientX86" : "SendingInputClient", folder.Write("TDCTRL", controller)},
      std::chrono::seconds(240));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  auto& a = outcome.first.results;
  auto& b = outcome.second.results;
  EXPECT_TRUE(cable.Cut());
  EXPECT_EQ(a["path"], "taken");
  EXPECT_EQ(b["path"], processor == "x86" ? "refused" : "taken");
  EXPECT_EQ(b["service link path"], "the channel");
  EXPECT_EQ(a["hid link path before"], "");
  EXPECT_EQ(a["hid link path"], "the channel");
  EXPECT_EQ(b["warmed up"], "yes");
  EXPECT_EQ(b["placed"], "yes");
  EXPECT_EQ(a["side"], "1");
  EXPECT_EQ(b["modes with a button held"], "0 0 0");
  EXPECT_EQ(b["modes pushed"], "2 2 0");
  EXPECT_EQ(a["came over"], "yes");
  EXPECT_EQ(b["moved"], "yes");
  EXPECT_EQ(a["moved by"], Point(tdit_test::kMovesSum));
  EXPECT_EQ(b["typed"], "yes");
  EXPECT_EQ(a["text"], "Hello, World!");
  EXPECT_EQ(a["keys"], "sent");
  EXPECT_EQ(a["text with keys"], "Hello, World! :-)");
  EXPECT_EQ(a["at the edge"], "yes");
  EXPECT_EQ(b["modes pushed back"], "0 0 0");
  EXPECT_EQ(b["local again"], "yes");
  EXPECT_EQ(b["modes with a button held again"], "0 0 0");
  EXPECT_EQ(b["modes over again"], "2 2 0");
  EXPECT_EQ(b["held"], "yes");
  EXPECT_EQ(a["held on A"], "yes");
  EXPECT_EQ(a["released on A"], "yes");
  EXPECT_EQ(b["local after the cut"], "yes");
  for (auto* side : {&a, &b}) {
    EXPECT_EQ((*side)["exit"], "0");
    EXPECT_EQ((*side)["shutdown"], "clean");
  }
}

TEST(TditLink, BsInputGoesToAndTypesThereComesBackAndAPulledCableReleasesWhatWasHeld) {
  // B as an x64 computer and as an x86 one; A is x64.
  for (const char* processor : {"x64", "x86"}) {
    SCOPED_TRACE(processor);
    SharedInputFromB(processor);
  }
}

}  // namespace
