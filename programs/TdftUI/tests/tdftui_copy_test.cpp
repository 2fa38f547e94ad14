// TdftUI.exe copies over the cable as a user would: a local folder tree (nested, an empty folder,
// a read-only file, a file of several chunks) and a file dropped on the window land in the peer's
// shown folder byte for byte; a text copied on one computer reaches the other's clipboard and
// does not come back.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <commctrl.h>
#include <shellapi.h>
#include <string>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/shell32/dropped_files.h"
#include "programs/TdftUI/tests/tdftui_link_fixture.h"
#include "testkit/clipboard_content.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"
#include "testkit/list_view_reader.h"
#include "testkit/scripted_user.h"
#include "testkit/two_computer_link.h"

namespace {

using namespace tdftui_link_test;
using tdlink::testing::FindRowNamed;
using tdlink::testing::FirstColumnNames;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::testing::ListViewContents;
using tdlink::testing::PollUntil;
using tdlink::testing::ReadListView;
using tdlink::testing::ClipboardText;
using tdlink::testing::PutClipboardText;
using tdftui_link_test::kFileList;
using tdftui_link_test::kFixtureMade;
using tdftui_link_test::kDone;

constexpr char kDropped = 'd';
constexpr char kTextCopied = 't';
constexpr const char16_t* kSharedText = u"text copied on the host";

void CopyingSide(ScenarioContext& context, LinkedComputer&) {
  const std::u16string drop = u"C:\\drop\\";
  bool made = CreateDirectoryW(u"C:\\drop", nullptr) && CreateDirectoryW(u"C:\\drop\\tree", nullptr) &&
              CreateDirectoryW(u"C:\\drop\\tree\\empty", nullptr) && CreateDirectoryW(u"C:\\drop\\tree\\deep", nullptr) &&
              WriteFileText(drop + u"single.txt", "single") &&
              WriteFileText(drop + u"tree\\deep\\big.bin", ChunkVaryingBytes(3 * 1024 * 1024 + 17, 'b')) &&
              WriteFileText(drop + u"tree\\locked.txt", "read only") &&
              SetFileAttributesW((drop + u"tree\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  if (!made) return context.Fail("no local fixture");
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the peer never made its fixture");
  if (!LinkUpHandled(*started)) return context.Fail("no link-up");
  PostMessageW(window, kUiShow, 1, 0);
  if (!PollUntil([&] { return IsWindowVisible(window); }, kDeadline)) return context.Fail("never shown");
  if (!NamesSeenByDeadline(window, "..;fromPeer.bin;")) return context.Fail("the peer's desktop never showed");

  RECT place{};
  GetWindowRect(window, &place);
  const POINT middle{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
  context.Result("dropped", platform::win32::shell32::DropFilesAt(middle, {u"C:\\drop\\tree", u"C:\\drop\\single.txt"})
                                ? "yes"
                                : "no");
  const std::optional<ListViewContents> seen = NamesSeenByDeadline(window, "..;tree;fromPeer.bin;single.txt;");
  context.Result("listed after the drop", seen ? FirstColumnNames(*seen) : "no list");
  if (!tdft_test::ExchangeWord(context, kDropped)) return context.Fail("the peer never checked the drop");

  context.Result("text put", PutClipboardText(kSharedText) ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kTextCopied)) return context.Fail("the peer never saw the text");
  // No echo: the text the peer received does not come back as a change of its own.
  context.Result("text kept", ClipboardText() == kSharedText ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kDone)) return context.Fail("the peer never finished");
  context.Result("ended", EndWithClose(*started) ? "yes" : "no");
}

void CopiedSide(ScenarioContext& context, LinkedComputer&) {
  const std::u16string desktop = DesktopFolder() + u"\\";
  if (desktop.size() < 2 || !WriteFileText(desktop + u"fromPeer.bin", ChunkVaryingBytes(2 * 1024 * 1024 + 5, 'p')))
    return context.Fail("no fixture made");
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the copying side never came");
  if (!tdft_test::ExchangeWord(context, kDropped)) return context.Fail("the copying side never dropped");
  context.Result("single", ReadWholeFile(desktop + u"single.txt"));
  context.Result("big", ReadWholeFile(desktop + u"tree\\deep\\big.bin") == ChunkVaryingBytes(3 * 1024 * 1024 + 17, 'b') ? "equal"
                                                                                                            : "differs");
  context.Result("locked", ReadWholeFile(desktop + u"tree\\locked.txt"));
  const DWORD empty = GetFileAttributesW((desktop + u"tree\\empty").c_str());
  context.Result("empty folder", empty != INVALID_FILE_ATTRIBUTES && (empty & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "yes" : "no");
  PollUntil([] { return ClipboardText() == kSharedText; }, kDeadline);
  std::string text;
  platform::Utf16ToUtf8(ClipboardText(), text);
  context.Result("text", text);
  if (!tdft_test::ExchangeWord(context, kTextCopied)) return context.Fail("the copying side never heard");
  if (!tdft_test::ExchangeWord(context, kDone)) return context.Fail("the copying side never finished");
  context.Result("ended", EndWithClose(*started) ? "yes" : "no");
}

TD_COMPUTER_SCENARIO(TdftUiHostCopies) { return RunLinkSide(context, true, CopyingSide); }
TD_COMPUTER_SCENARIO(TdftUiControllerIsCopied) { return RunLinkSide(context, false, CopiedSide); }

TEST(TdftUiCopy, ADroppedTreeLandsOnThePeerAndACopiedTextReachesItsClipboard) {
  auto outcome = tdlink::system_testing::RunHostAndController("TdftUiHostCopies", "TdftUiControllerIsCopied");
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::map<std::string, std::string>& host = outcome.first.results;
  std::map<std::string, std::string>& controller = outcome.second.results;
  EXPECT_EQ(host["dropped"], "yes");
  EXPECT_EQ(host["listed after the drop"], "..;tree;fromPeer.bin;single.txt;") << "the folder is listed again";
  EXPECT_EQ(controller["single"], "single");
  EXPECT_EQ(controller["big"], "equal") << "a file of several chunks arrives whole";
  EXPECT_EQ(controller["locked"], "read only");
  EXPECT_EQ(controller["empty folder"], "yes");
  EXPECT_EQ(host["text put"], "yes");
  EXPECT_EQ(controller["text"], "text copied on the host");
  EXPECT_EQ(host["text kept"], "yes");
  for (auto* results : {&host, &controller}) {
    EXPECT_EQ((*results)["ended"], "yes");
    EXPECT_EQ((*results)["shutdown"], "clean");
  }
}

}  // namespace
