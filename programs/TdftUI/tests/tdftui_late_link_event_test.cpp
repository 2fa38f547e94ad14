// TdftUI.exe over the cable hears link events that are not its current link's: what a link it has
// already let go of (the link before a replug) may still post after the new link is up. The test
// posts them to the program's link-notification window as the library would, for a link object
// that is not the one the window holds (none: no other can be named from outside the process),
// once the current link is up and the peer's folder shows. Neither a late link-down, nor a late
// peer-closed or peer-changed, takes the current link's connections, hides the window, ends a copy
// by the link's loss or makes the link again: a file dropped afterwards lands on the peer whole
// and the window stays up.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/machine/two_computer_harness.h"
#include "platform/win32/shell32/dropped_files.h"
#include "programs/TdftUI/tests/tdftui_link_fixture.h"
#include "tdft_api.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"
#include "testkit/two_computer_link.h"

namespace {

using namespace tdftui_link_test;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::testing::FirstColumnNames;
using tdlink::testing::ListViewContents;
using tdlink::testing::PollUntil;

constexpr UINT kLibraryEventMessage = WM_USER + 1;  // the library's events to the notification window
constexpr char kLateDropDone = 'd';
constexpr const char16_t* kDroppedName = u"z_after.bin";
constexpr const char16_t* kPeersName = u"a_peer.txt";
constexpr size_t kDroppedBytes = 2 * 1024 * 1024 + 3;  // several chunks: the copy waits on the link

bool PeerFolderShows(HWND window, const std::string& names) {
  const std::optional<ListViewContents> seen = NamesSeenByDeadline(window, names);
  return seen.has_value() && FirstColumnNames(*seen) == names;
}

void HearsLateEventsThenDrops(ScenarioContext& context, LinkedComputer&) {
  if (!CreateDirectoryW(u"C:\\drop", nullptr) ||
      !WriteFileText(std::u16string(u"C:\\drop\\") + kDroppedName, ChunkVaryingBytes(kDroppedBytes, 'l')))
    return context.Fail("no local fixture");
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the peer never made its fixture");
  if (!LinkUpHandled(*started)) return context.Fail("no link-up");
  PostMessageW(window, kUiShow, 1, 0);
  if (!PollUntil([&] { return IsWindowVisible(window); }, kDeadline)) return context.Fail("never shown");
  if (!PeerFolderShows(window, "..;a_peer.txt;")) return context.Fail("the peer's desktop never showed");
  HWND notification = tdlink::testing::WaitForWindowByTitle(u"SessionRes", kDeadline);
  if (notification == nullptr) return context.Fail("no link-notification window");

  for (ULONG late : {TDFT_EVENT_LINK_DOWN, TDFT_EVENT_PEER_CLOSED, TDFT_EVENT_PEER_CHANGED})
    PostMessageW(notification, kLibraryEventMessage, late, 0);
  // The copy's answers come through the same window after the late events: it runs with them.
  RECT place{};
  GetWindowRect(window, &place);
  const POINT middle{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
  context.Result("dropped", platform::win32::shell32::DropFilesAt(middle, {std::u16string(u"C:\\drop\\") + kDroppedName})
                                ? "yes"
                                : "no");
  context.Result("listed after the drop", PeerFolderShows(window, "..;a_peer.txt;z_after.bin;") ? "yes" : "no");
  context.Result("still shown", IsWindowVisible(window) ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kLateDropDone)) return context.Fail("the peer never checked the drop");
  context.Result("ended", EndWithClose(*started) ? "yes" : "no");
}

void TakesTheDropAfterLateEvents(ScenarioContext& context, LinkedComputer&) {
  const std::u16string desktop = DesktopFolder() + u"\\";
  if (desktop.size() < 2 || !WriteFileText(desktop + kPeersName, "the peer's")) return context.Fail("no fixture made");
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the dropping side never came");
  if (!tdft_test::ExchangeWord(context, kLateDropDone)) return context.Fail("the dropping side never dropped");
  context.Result("arrived", ReadWholeFile(desktop + kDroppedName) == ChunkVaryingBytes(kDroppedBytes, 'l') ? "whole" : "not whole");
  context.Result("ended", EndWithClose(*started) ? "yes" : "no");
}

TD_COMPUTER_SCENARIO(TdftUiHostHearsLateLinkEvents) { return RunLinkSide(context, true, HearsLateEventsThenDrops); }
TD_COMPUTER_SCENARIO(TdftUiControllerTakesTheDrop) { return RunLinkSide(context, false, TakesTheDropAfterLateEvents); }

TEST(TdftUiLateLinkEvent, EventsOfALinkNotHeldLeaveTheCurrentLinkAndItsCopyAlone) {
  auto outcome = tdlink::system_testing::RunHostAndController("TdftUiHostHearsLateLinkEvents", "TdftUiControllerTakesTheDrop");
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::map<std::string, std::string>& host = outcome.first.results;
  std::map<std::string, std::string>& controller = outcome.second.results;
  EXPECT_EQ(host["dropped"], "yes");
  EXPECT_EQ(host["listed after the drop"], "yes");
  EXPECT_EQ(controller["arrived"], "whole") << "the copy ran to its end on the current link";
  EXPECT_EQ(host["still shown"], "yes") << "no link loss was taken from the late events";
  for (auto* results : {&host, &controller}) {
    EXPECT_EQ((*results)["ended"], "yes");
    EXPECT_EQ((*results)["shutdown"], "clean");
  }
}

}  // namespace
