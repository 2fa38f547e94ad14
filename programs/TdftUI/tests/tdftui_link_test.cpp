// TdftUI.exe on both computers of the cable: each finds its link device (the controller computer
// its controller-side class, the host computer the USB-host one), brings the file-transfer link
// up, and then the link manager's show puts the window up centred at the skin's size with the
// peer's name, its skin painted with the colour key showing the desktop through and the side logo
// of its side; Enter and Escape leave it up, the layout switch makes it large, a system minimise
// hides it until the next show, the Close button hides it; a second instance's "Close" or Ctrl+Q
// ends each one cleanly.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/machine/screenshot.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/gdiplus/tests/gdiplus_test_images.h"
#include "testkit/image_compare.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"
#include "testkit/two_computer_link.h"
#include "programs/TdftUI/tests/tdftui_link_fixture.h"

namespace {

using platform::machine::ScenarioContext;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::testing::PollUntil;
using tdlink::testing::StartedProgram;
using namespace tdftui_link_test;
using tdftui_link_test::kPeerEnded;

void ShowAfterLinkUp(ScenarioContext& context, LinkedComputer& link) {
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  StartedProgram& program = *started;

  // Link-up centres the hidden window at the skin's size; the show then puts it up there.
  bool linkedUp = LinkUpHandled(program) && PollUntil([&] { return IsCentred(window); }, kDeadline);
  context.Result("hidden at link-up", linkedUp && !IsWindowVisible(window) ? "centred" : PlaceOf(window));
  RECT place{};
  GetWindowRect(window, &place);
  const POINT keyed{place.left + kKeyedColumns / 2, place.top + kSkinHeight / 2};
  const POINT body{place.left + kSkinWidth / 2, place.top + kSkinHeight / 2};
  const POINT logo{place.left + kLogoAt.x + kLogoSize / 2, place.top + kLogoAt.y + kLogoSize / 2};
  const uint32_t desktop = platform::machine::CaptureScreen().At(keyed.x, keyed.y) & 0xFFFFFF;
  PostMessageW(window, kUiShow, 1, 0);
  bool shown = PollUntil([&] { return IsWindowVisible(window) && IsCentred(window); }, kDeadline);
  context.Result("shown", shown ? "centred" : PlaceOf(window));
  platform::machine::ScreenImage screen;
  const uint32_t sideLogo = (link.host ? kBlueLogo : kGreenLogo) & 0xFFFFFF;
  PollUntil(
      [&] {
        // The body comes with the window's erase, the logo with its button's own paint after it.
        screen = platform::machine::CaptureScreen();
        return (screen.At(body.x, body.y) & 0xFFFFFF) == (kBody & 0xFFFFFF) &&
               (screen.At(logo.x, logo.y) & 0xFFFFFF) == sideLogo;
      },
      kDeadline);
  tdlink::testing::SaveForViewing(screen, link.host ? "tdftui_host_side.png" : "tdftui_controller_side.png");
  auto hex = [](uint32_t pixel) { return Hex(pixel); };
  context.Result("body", hex(screen.At(body.x, body.y)));
  context.Result("see-through", (screen.At(keyed.x, keyed.y) & 0xFFFFFF) == desktop ? "desktop" : hex(screen.At(keyed.x, keyed.y)));
  context.Result("side logo", hex(screen.At(logo.x, logo.y)));
  context.Result("speed logo", SpeedLogoColour(window));
  WCHAR peer[64] = {};
  GetDlgItemTextW(window, kPeerName, peer, 64);
  std::string peerName;
  platform::Utf16ToUtf8(peer, peerName);
  context.Result("peer name", peerName);
  GetDlgItemTextW(window, kRemoteTitle, peer, 64);
  platform::Utf16ToUtf8(peer, peerName);
  context.Result("remote title", peerName);

  // Enter and Escape only move the focus; the layout switch, posted after them, comes once they
  // were handled: the large layout, centred, the side logo where the small one put it.
  PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(kSwitchButton, BN_CLICKED), 0);
  bool large = PollUntil([&] { return IsCentred(window, kLargeWidth, kLargeHeight); }, kDeadline);
  context.Result("large", large ? "centred" : PlaceOf(window));
  context.Result("after Enter and Escape", IsWindowVisible(window) ? "shown" : "hidden");
  GetWindowRect(window, &place);
  const POINT logoLarge{place.left + kLogoAt.x + kLogoSize / 2, place.top + kLogoAt.y + kLogoSize / 2};
  PollUntil(
      [&] {
        screen = platform::machine::CaptureScreen();
        // Painted once the large background fills the corner the small one does not reach.
        return hex(screen.At(place.left + kLargeWidth - 10, place.top + kLargeHeight - 10)) == hex(kBody) &&
               hex(screen.At(logoLarge.x, logoLarge.y)) == hex(link.host ? kBlueLogo : kGreenLogo);
      },
      kDeadline);
  tdlink::testing::SaveForViewing(screen, link.host ? "tdftui_host_large.png" : "tdftui_controller_large.png");
  context.Result("large side logo", hex(screen.At(logoLarge.x, logoLarge.y)));
  // The large layout names the peer too, by the remote title's large rectangle.
  HWND title = GetDlgItem(window, kRemoteTitle);
  RECT titlePlace{};
  GetWindowRect(title, &titlePlace);
  OffsetRect(&titlePlace, -place.left, -place.top);
  context.Result("large remote title", std::string(IsWindowVisible(title) ? "shown " : "hidden ") +
                                           std::to_string(titlePlace.left) + "," + std::to_string(titlePlace.top) +
                                           " " + std::to_string(titlePlace.right - titlePlace.left) + "x" +
                                           std::to_string(titlePlace.bottom - titlePlace.top) + " " +
                                           TextOf(window, kRemoteTitle));

  // A system minimise hides the window; the next show brings it back.
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  context.Result("minimised", PollUntil([&] { return !IsWindowVisible(window); }, kDeadline) ? "hidden" : "shown");
  PostMessageW(window, kUiShow, 1, 0);
  context.Result("shown again", PollUntil([&] { return IsWindowVisible(window); }, kDeadline) ? "yes" : "no");
  // The Close button only hides it.
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(kCloseButton, BN_CLICKED), 0);
  context.Result("close button", PollUntil([&] { return !IsWindowVisible(window); }, kDeadline) ? "hidden" : "shown");
  if (!tdft_test::ExchangeWord(context, kBothShown)) context.Fail("the other side never showed its window");

  if (link.host) {
    StartedProgram closer(u"\"C:\\Program Files\\TD\\TdftUI.exe\" Close");
    context.Result("closer ended", closer.ExitCode(kGenerousMilliseconds) != 0xFFFFFFFFu ? "yes" : "no");
  } else {
    PostMessageW(window, WM_HOTKEY, 0x5144, MAKELPARAM(MOD_CONTROL, 'Q'));  // Ctrl+Q
    context.Result("closer ended", "yes");
  }
  context.Result("ended", program.ExitCode(kGenerousMilliseconds) != 0xFFFFFFFFu ? "yes" : "no");
}

constexpr char kPeerBack = 'b';

// The host's program stays while the controller computer's ends and a new one starts: the window
// hides when its peer goes, and the link comes back up with the new peer, shown as before.
void StaysWhileThePeerRestarts(ScenarioContext& context, LinkedComputer&) {
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  StartedProgram& program = *started;
  if (!LinkUpHandled(program) || !PollUntil([&] { return IsCentred(window); }, kDeadline))
    context.Fail("no first link-up");
  PostMessageW(window, kUiShow, 1, 0);
  context.Result("first shown", PollUntil([&] { return IsWindowVisible(window); }, kDeadline) ? "yes" : "no");
  context.Result("speed logo", SpeedLogoColour(window));
  if (!tdft_test::ExchangeWord(context, kBothShown)) return context.Fail("the peer never came up");
  if (!tdft_test::ExchangeWord(context, kPeerEnded)) return context.Fail("the peer never ended");
  context.Result("hidden when the peer went", PollUntil([&] { return !IsWindowVisible(window); }, kDeadline) ? "yes" : "no");
  // Hidden, the window is a pixel until the next link-up centres it again.
  if (!tdft_test::ExchangeWord(context, kPeerBack)) return context.Fail("the peer never came back");
  bool again = LinkUpHandled(program, 2) && PollUntil([&] { return IsCentred(window); }, kDeadline);
  PostMessageW(window, kUiShow, 1, 0);
  again = again && PollUntil([&] { return IsWindowVisible(window) && IsCentred(window); }, kDeadline);
  context.Result("shown again", again ? "centred" : PlaceOf(window) + (IsWindowVisible(window) ? " shown" : " hidden"));
  if (!again) {
    std::string said;
    for (const std::string& line : program.DebugOutput()) said += line;
    context.Result("its log", said);
  }
  context.Result("remote title", TextOf(window, kRemoteTitle));
  DWORD exitCode = program.ExitCode(0);
  context.Result("still running", exitCode == 0xFFFFFFFFu ? "yes" : "no");
  if (exitCode != 0xFFFFFFFFu) {
    std::string said;
    for (const std::string& line : program.DebugOutput()) said += line;
    context.Result("its end", "exit code " + std::to_string(exitCode) + "; said: " + said);
  }
  if (!tdft_test::ExchangeWord(context, kBothShown)) context.Fail("the peer never showed again");
  context.Result("ended", EndWithClose(program) ? "yes" : "no");
}

void EndsAndStartsAgain(ScenarioContext& context, LinkedComputer&) {
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<StartedProgram> started;
    HWND window = StartWithSkin(context, &started);
    if (window == nullptr) return;
    StartedProgram& program = *started;
    if (round == 1 && !tdft_test::ExchangeWord(context, kPeerBack)) return context.Fail("the host never waited");
    if (!PollUntil([&] { return IsCentred(window); }, kDeadline)) context.Fail("no link-up in round " + std::to_string(round));
    if (!tdft_test::ExchangeWord(context, kBothShown)) return context.Fail("the host never showed");
    context.Result("ended " + std::to_string(round), EndWithClose(program) ? "yes" : "no");
    if (round == 0 && !tdft_test::ExchangeWord(context, kPeerEnded)) return context.Fail("the host never heard");
  }
}

constexpr size_t kBulk = 4u << 20;  // more than the cable passes before its cut

// The cable is pulled while the window is up: it hides, and the program runs on without a link.
void ShownThenPulled(ScenarioContext& context, LinkedComputer& link) {
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  StartedProgram& program = *started;
  if (!LinkUpHandled(program) || !PollUntil([&] { return IsCentred(window); }, kDeadline))
    return context.Fail("no link-up");
  PostMessageW(window, kUiShow, 1, 0);
  context.Result("shown", PollUntil([&] { return IsWindowVisible(window); }, kDeadline) ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kBothShown)) return context.Fail("the peer never came up");
  // Bytes on DmaSet0 bring the cable to its cut: the host writes them, the controller reads.
  tdlink::system_testing::Channel bulk(link.devicePath, 0);
  std::unique_ptr<tdlink::system_testing::Transfer> transfer =
      link.host ? bulk.StartWrite(tdlink::system_testing::Pattern(kBulk, 7)) : bulk.StartRead(kBulk);
  context.Result("hidden after the pull", PollUntil([&] { return !IsWindowVisible(window); }, kDeadline) ? "yes" : "no");
  context.Result("removal handled", PollUntil([&] { return program.Said("Device remove after free()"); }, kDeadline)
                                        ? "yes"
                                        : "no");
  transfer->Wait();
  context.Result("still running", program.ExitCode(0) == 0xFFFFFFFFu ? "yes" : "no");
  context.Result("ended", EndWithClose(program) ? "yes" : "no");
}

TD_COMPUTER_SCENARIO(TdftUiHostShows) { return RunLinkSide(context, true, ShowAfterLinkUp); }
TD_COMPUTER_SCENARIO(TdftUiControllerShows) { return RunLinkSide(context, false, ShowAfterLinkUp); }
TD_COMPUTER_SCENARIO(TdftUiHostPulled) { return RunLinkSide(context, true, ShownThenPulled, false); }
TD_COMPUTER_SCENARIO(TdftUiControllerPulled) { return RunLinkSide(context, false, ShownThenPulled); }
TD_COMPUTER_SCENARIO(TdftUiHostStays) { return RunLinkSide(context, true, StaysWhileThePeerRestarts); }
TD_COMPUTER_SCENARIO(TdftUiControllerRestarts) { return RunLinkSide(context, false, EndsAndStartsAgain); }

TEST(TdftUiLink, BothSidesLinkUpAndTheShowPutsTheWindowUpCentredWithThePeersName) {
  auto outcome = tdlink::system_testing::RunHostAndController("TdftUiHostShows", "TdftUiControllerShows");
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  struct Side {
    const char* what;
    std::map<std::string, std::string>& results;
    const char* peer;
    const char* logo;
  };
  for (const Side& side : {Side{"host", outcome.first.results, "TDCTRL", "0040E0"},
                           Side{"controller", outcome.second.results, "TDHOST", "00B000"}}) {
    SCOPED_TRACE(side.what);
    EXPECT_EQ(side.results["body"], "1E5AA0");
    EXPECT_EQ(side.results["see-through"], "desktop") << "the colour key shows what lies behind";
    EXPECT_EQ(side.results["side logo"], side.logo);
    EXPECT_EQ(side.results["speed logo"], Hex(kUsb3Logo)) << "both sides linked at USB 3 speed";
    EXPECT_EQ(side.results["large"], "centred");
    EXPECT_EQ(side.results["after Enter and Escape"], "shown");
    EXPECT_EQ(side.results["large side logo"], side.logo) << "the side logo keeps its small-layout place";
    EXPECT_EQ(side.results["large remote title"], std::string("shown 80,70 250x20 Remote: ") + side.peer);
    EXPECT_EQ(side.results["minimised"], "hidden");
    EXPECT_EQ(side.results["shown again"], "yes");
    EXPECT_EQ(side.results["close button"], "hidden");
    EXPECT_EQ(side.results["hidden at link-up"], "centred");
    EXPECT_EQ(side.results["shown"], "centred");
    EXPECT_EQ(side.results["peer name"], side.peer);
    EXPECT_EQ(side.results["remote title"], std::string("Remote: ") + side.peer);
    EXPECT_EQ(side.results["closer ended"], "yes");
    EXPECT_EQ(side.results["ended"], "yes");
    EXPECT_EQ(side.results["shutdown"], "clean");
  }
}

}  // namespace

TEST(TdftUiLink, WhenThePeersProgramEndsTheWindowHidesAndTheLinkReturnsWithItsNextOne) {
  tdlink::system_testing::ComputersFolder folder;
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "TdftUiHostStays", folder.Write("TDHOST", tdlink::system_testing::HostSide("high"))},
      {"TDCTRL", "TdftUiControllerRestarts", folder.Write("TDCTRL", tdlink::system_testing::ControllerSide())},
      std::chrono::seconds(240));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::map<std::string, std::string>& host = outcome.first.results;
  EXPECT_EQ(host["first shown"], "yes");
  EXPECT_EQ(host["speed logo"], Hex(kUsb2Logo)) << "a USB 2 port: the slower link's picture";
  EXPECT_EQ(host["hidden when the peer went"], "yes");
  EXPECT_EQ(host["shown again"], "centred") << host["its log"];
  EXPECT_EQ(host["remote title"], "Remote: TDCTRL") << "no stale text";
  EXPECT_EQ(host["still running"], "yes") << host["its end"];
  EXPECT_EQ(host["ended"], "yes");
  EXPECT_EQ(outcome.second.results["ended 0"], "yes");
  EXPECT_EQ(outcome.second.results["ended 1"], "yes");
  for (auto* results : {&host, &outcome.second.results}) EXPECT_EQ((*results)["shutdown"], "clean");
}

TEST(TdftUiLink, APulledCableHidesTheWindowOnBothSidesAndTheProgramsRunOn) {
  using namespace tdlink::system_testing;
  ComputersFolder folder;
  LinkSide host = HostSide(), controller = ControllerSide();
  host.mode = controller.mode = "connect";
  host.socket = "host.sock";
  controller.socket = "device.sock";
  CuttableCable cable(folder.Root() / host.socket, folder.Root() / controller.socket, 1u << 20);
  auto outcome = platform::machine::RunTwoComputers({"TDHOST", "TdftUiHostPulled", folder.Write("TDHOST", host)},
                                                    {"TDCTRL", "TdftUiControllerPulled", folder.Write("TDCTRL", controller)},
                                                    std::chrono::seconds(240));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_TRUE(cable.Cut());
  for (auto* side : {&outcome.first, &outcome.second}) {
    SCOPED_TRACE(side->computerName);
    EXPECT_EQ(side->results["shown"], "yes");
    EXPECT_EQ(side->results["hidden after the pull"], "yes");
    EXPECT_EQ(side->results["removal handled"], "yes");
    EXPECT_EQ(side->results["still running"], "yes");
    EXPECT_EQ(side->results["ended"], "yes");
    EXPECT_EQ(side->results["shutdown"], "clean");
  }
}
