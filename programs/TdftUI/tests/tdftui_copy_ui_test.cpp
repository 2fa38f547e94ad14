// TdftUI.exe copies both ways over the cable as its user works it, Explorer beside it: a remote
// folder dragged out of the window into an Explorer folder, remote items copied with Ctrl+C and
// pasted in another, local files pasted into the shown remote folder with Ctrl+V, existing files
// dropped on the window (the replace question answered No, then Replace All), and a bitmap copied
// on each computer reaching the other's clipboard. Trees are compared entry by entry: bytes,
// attributes, creation and last-write times.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/machine/screenshot.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/shell32/dropped_files.h"
#include "programs/TdftUI/tests/explorer_folder.h"
#include "programs/TdftUI/tests/tdftui_link_fixture.h"
#include "testkit/clipboard_content.h"
#include "testkit/condition_poll.h"
#include "testkit/file_tree.h"
#include "testkit/image_compare.h"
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
using tdlink::testing::ListViewRow;
using tdlink::testing::PollUntil;
using tdlink::testing::ReadListView;
using tdftui_link_test::kFileList;
using tdftui_link_test::kFixtureMade;
using tdftui_link_test::kDone;

constexpr UINT kReplaceAll = 1004;
constexpr UINT kReplaceNo = 1020;
constexpr UINT kReplaceMessage = 1021;
constexpr UINT kReplaceTitle = 1057;
constexpr char kPastedToPeer = 'v';
constexpr char kAnsweredNo = 'n';
constexpr char kReplacedAll = 'a';
constexpr char kBitmapPut = 'b';
constexpr char kBitmapBack = 'k';
constexpr const char* kJobEnded = "Before end of copy to remote job thread";
// The list below the remote title with room for six rows.
constexpr const char* kRoomyList =
    "PATH_CTRL_SX=65\r\nPATH_CTRL_SY=40\r\nPATH_CTRL_SW=190\r\nPATH_CTRL_SH=16\r\n"
    "FILE_LIST_CTRL_SX=65\r\nFILE_LIST_CTRL_SY=85\r\nFILE_LIST_CTRL_SW=230\r\nFILE_LIST_CTRL_SH=112\r\n";
constexpr const char16_t* kLocalTree = u"C:\\local\\mixed";
constexpr int kBitmapWidth = 37;
constexpr int kBitmapHeight = 23;

// The trees' first difference once they hold the same, or the last one seen by the deadline.
std::string SameTreeSoon(const std::u16string& expected, const std::u16string& actual) {
  std::string difference;
  PollUntil([&] { return (difference = tdft_test::CompareTrees(expected, actual)).empty(); }, kDeadline);
  return difference.empty() ? "same" : difference;
}

// The program's file list once its names, in order, are `names` ("..;a;b;").
std::optional<ListViewContents> ListedSoon(HWND window, const std::string& names) {
  std::optional<ListViewContents> seen;
  HWND list = GetDlgItem(window, static_cast<int>(kFileList));
  PollUntil(
      [&] {
        seen = ReadListView(list);
        if (!seen) return false;
        std::string listed;
        for (const ListViewRow& row : seen->rows) listed += (row.texts.empty() ? "" : Utf8(row.texts[0])) + ";";
        return listed == names;
      },
      kDeadline);
  return seen;
}

std::optional<ListViewRow> FindRowNamed(const std::optional<ListViewContents>& contents, const std::u16string& name) {
  if (contents) {
    for (const ListViewRow& row : contents->rows) {
      if (!row.texts.empty() && row.texts[0] == name) return row;
    }
  }
  return std::nullopt;
}

// The selected rows' names, as the list itself tells them ("tree;clash.txt;").
std::string SelectedNames(HWND window) {
  std::string names;
  if (std::optional<ListViewContents> seen = ReadListView(GetDlgItem(window, static_cast<int>(kFileList)))) {
    for (const ListViewRow& row : seen->rows) {
      if ((row.state & LVIS_SELECTED) != 0 && !row.texts.empty()) names += Utf8(row.texts[0]) + ";";
    }
  }
  return names;
}

// The program's replace question once it is up: a visible dialog of its with a Replace All button.
HWND ReplaceQuestion(DWORD processId) {
  struct Search {
    DWORD processId;
    HWND found;
  } search{processId, nullptr};
  PollUntil(
      [&] {
        EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
              auto* search = reinterpret_cast<Search*>(parameter);
              DWORD owner = 0;
              GetWindowThreadProcessId(window, &owner);
              if (owner != search->processId || !IsWindowVisible(window) ||
                  GetDlgItem(window, static_cast<int>(kReplaceAll)) == nullptr)
                return TRUE;
              search->found = window;
              return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      kDeadline);
  return search.found;
}

// Once the program shows no window but its main one: a copy's progress dialog stays up a little
// after the last file has arrived, over the list, and a click meant for a row would reach it.
bool OnlyTheMainWindowSoon(DWORD processId, HWND mainWindow) {
  struct Search {
    DWORD processId;
    HWND mainWindow;
    bool other;
  } search{processId, mainWindow, false};
  return PollUntil(
      [&] {
        search.other = false;
        EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
              auto* search = reinterpret_cast<Search*>(parameter);
              DWORD owner = 0;
              GetWindowThreadProcessId(window, &owner);
              search->other = owner == search->processId && window != search->mainWindow && IsWindowVisible(window);
              return search->other ? FALSE : TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return !search.other;
      },
      kDeadline);
}

// What lies under the replace question's texts on the screen, once both sit on the skin: "skin",
// or the colours last seen at the right ends of the title and of the message, clear of glyphs.
std::string UnderTheQuestion(HWND dialog) {
  auto rightEnd = [&](UINT id, LONG rowFromTop) {
    RECT place{};
    GetWindowRect(GetDlgItem(dialog, static_cast<int>(id)), &place);
    RECT outer{};
    GetWindowRect(dialog, &outer);
    return POINT{std::min(place.right, outer.right) - 3, place.top + rowFromTop};
  };
  const POINT title = rightEnd(kReplaceTitle, 2), message = rightEnd(kReplaceMessage, 30);
  std::string seen;
  PollUntil(
      [&] {
        const platform::machine::ScreenImage screen = platform::machine::CaptureScreen();
        const uint32_t behindTitle = screen.At(title.x, title.y) & 0xFFFFFF;
        const uint32_t behindMessage = screen.At(message.x, message.y) & 0xFFFFFF;
        const bool onSkin = behindTitle == (tdlink::testing::tdftui::kBody & 0xFFFFFF) &&
                            behindMessage == (tdlink::testing::tdftui::kDialogPanel & 0xFFFFFF);
        seen = onSkin ? "skin" : Hex(behindTitle) + " " + Hex(behindMessage);
        return onSkin;
      },
      kDeadline);
  return seen;
}

std::string QuestionOf(HWND dialog) {
  WCHAR text[2 * MAX_PATH] = {};
  GetDlgItemTextW(dialog, static_cast<int>(kReplaceMessage), text, 2 * MAX_PATH);
  return Utf8(text);
}

// The press comes as the button's own click.
bool Press(HWND dialog, UINT button) {
  HWND control = GetDlgItem(dialog, static_cast<int>(button));
  return control != nullptr && PostMessageW(control, BM_CLICK, 0, 0) != FALSE;
}

POINT CentreOf(HWND window) {
  RECT place{};
  GetWindowRect(window, &place);
  return POINT{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
}

bool PutFilesOnClipboard(const std::vector<std::u16string>& paths) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HDROP files = platform::win32::shell32::MakeDropFiles(paths, POINT{0, 0}, false);
  const bool put = files != nullptr && SetClipboardData(CF_HDROP, files) != nullptr;
  CloseClipboard();
  return put;
}

// The test's bitmaps: the screen's format, bytes that differ from pixel to pixel.
std::vector<BYTE> BitmapBytes(BYTE seed) {
  return tdlink::testing::BitmapBytes(kBitmapWidth, kBitmapHeight, tdlink::testing::ScreenDepth(), seed);
}
bool PutBitmapOnClipboard(const std::vector<BYTE>& bytes) {
  return tdlink::testing::PutBitmapOnClipboard(kBitmapWidth, kBitmapHeight, bytes);
}
std::string BitmapArrived(const std::vector<BYTE>& expected, DWORD sequence) {
  return tdlink::testing::BitmapArrived(expected, sequence, kDeadline);
}

// The peer: its desktop holds a mixed tree and two files that the user's drops will meet.
void UiCopiedSide(ScenarioContext& context, LinkedComputer&) {
  const std::u16string desktop = DesktopFolder();
  if (desktop.empty()) return context.Fail("no desktop folder");
  const std::string built = tdft_test::BuildTree(desktop + u"\\tree", tdft_test::MixedLayout());
  if (!built.empty()) return context.Fail(built);
  if (!WriteFileText(desktop + u"\\clash.txt", "old clash") || !WriteFileText(desktop + u"\\clash2.txt", "old clash 2"))
    return context.Fail("no files made");
  std::unique_ptr<StartedProgram> started;
  if (StartWithSkin(context, &started, kRoomyList) == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the user's side never came");
  // The same layout built here gives the same bytes and times as the user's tree.
  if (!tdft_test::ExchangeWord(context, kPastedToPeer)) return context.Fail("the user never pasted");
  context.Result("pasted tree", tdft_test::CompareTrees(desktop + u"\\tree", desktop + u"\\mixed"));
  if (!tdft_test::ExchangeWord(context, kAnsweredNo)) return context.Fail("the user never answered No");
  context.Result("after No", ReadWholeFile(desktop + u"\\clash.txt"));
  // The clipboard holds the user's file list, which is no bitmap, until the user's bitmap comes.
  // The user copies it as soon as this side has checked Replace All, so its number is read first:
  // read after, it may already be the bitmap's own.
  const DWORD beforeBitmap = GetClipboardSequenceNumber();
  if (!tdft_test::ExchangeWord(context, kReplacedAll)) return context.Fail("the user never replaced all");
  context.Result("after Replace All", ReadWholeFile(desktop + u"\\clash.txt") + "|" + ReadWholeFile(desktop + u"\\clash2.txt"));

  if (!tdft_test::ExchangeWord(context, kBitmapPut)) return context.Fail("the user never copied a bitmap");
  context.Result("bitmap here", BitmapArrived(BitmapBytes(0x31), beforeBitmap));
  context.Result("bitmap put", PutBitmapOnClipboard(BitmapBytes(0x75)) ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kBitmapBack)) return context.Fail("the user never saw the bitmap");
  if (!tdft_test::ExchangeWord(context, kDone)) return context.Fail("the user never finished");
  context.Result("ended", EndWithClose(*started) ? "yes" : "no");
}

// Two Explorer folders left of the program's window, one for the drag, one for the paste.
RECT ExplorerPlace(int index) {
  const LONG top = 40 + index * 260;
  return RECT{20, top, 260, top + 220};
}

void UserSide(ScenarioContext& context, LinkedComputer&) {
  const std::string built = CreateDirectoryW(u"C:\\local", nullptr) && CreateDirectoryW(u"C:\\dragged", nullptr) &&
                                    CreateDirectoryW(u"C:\\pasted", nullptr)
                                ? tdft_test::BuildTree(kLocalTree, tdft_test::MixedLayout())
                                : std::string("no folders made");
  if (!built.empty()) return context.Fail(built);
  if (!WriteFileText(u"C:\\local\\clash.txt", "new clash") || !WriteFileText(u"C:\\local\\clash2.txt", "new clash 2"))
    return context.Fail("no files made");
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started, kRoomyList);
  if (window == nullptr) return;
  StartedProgram& program = *started;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the peer never made its fixture");
  if (!LinkUpHandled(program)) return context.Fail("no link-up");
  PostMessageW(window, kUiShow, 1, 0);
  if (!PollUntil([&] { return IsWindowVisible(window); }, kDeadline)) return context.Fail("never shown");
  const std::string desktopNames = "..;tree;clash.txt;clash2.txt;";
  std::optional<ListViewContents> seen = ListedSoon(window, desktopNames);
  std::optional<ListViewRow> tree = FindRowNamed(seen, u"tree");
  if (!tree) return context.Fail("the peer's desktop never showed");
  tdlink::testing::ScriptedUser user;
  tdftui_link_test::ExplorerFolder dragged(u"C:\\dragged", ExplorerPlace(0));
  tdftui_link_test::ExplorerFolder pasted(u"C:\\pasted", ExplorerPlace(1));

  // The remote tree dragged out: the drop names the folder, and the program copies into it.
  if (!user.Drag(tree->Centre(), dragged.Middle())) return context.Fail("no drag: " + user.LastError());
  context.Result("dragged out", SameTreeSoon(kLocalTree, u"C:\\dragged\\tree"));
  context.Result("handshakes after the drag", std::to_string(dragged.Handshakes()));
  if (!OnlyTheMainWindowSoon(program.ProcessId(), window)) return context.Fail("the progress dialog stayed");

  // Ctrl+C on the tree and the first file, pasted in the other folder. The command reads the
  // selection, so it comes once the list shows both rows selected.
  if (!user.Click(tree->Centre()) || !user.KeyChord("Shift+Down")) return context.Fail("no selection: " + user.LastError());
  PollUntil([&] { return SelectedNames(window) == "tree;clash.txt;"; }, kDeadline);
  context.Result("selected", SelectedNames(window));
  const UINT descriptors = RegisterClipboardFormatW(u"FileGroupDescriptorW");
  if (!user.KeyChord("Ctrl+C")) return context.Fail("no Ctrl+C: " + user.LastError());
  context.Result("offered", PollUntil([&] { return IsClipboardFormatAvailable(descriptors) != FALSE; }, kDeadline)
                                ? "yes"
                                : "no");
  context.Result("pasted", pasted.Paste() ? "yes" : "no");
  context.Result("pasted tree", SameTreeSoon(kLocalTree, u"C:\\pasted\\tree"));
  PollUntil([] { return ReadWholeFile(u"C:\\pasted\\clash.txt") == "old clash"; }, kDeadline);
  context.Result("pasted file", ReadWholeFile(u"C:\\pasted\\clash.txt"));
  if (!OnlyTheMainWindowSoon(program.ProcessId(), window)) return context.Fail("the progress dialog stayed");

  // Local files copied in Explorer and pasted in the window with Ctrl+V: the job lists the
  // folder again once it is through.
  if (!PutFilesOnClipboard({kLocalTree})) return context.Fail("no files on the clipboard");
  std::optional<ListViewRow> up = FindRowNamed(seen, u"..");
  if (!up || !user.Click(up->Centre()) || !user.KeyChord("Ctrl+V")) return context.Fail("no Ctrl+V: " + user.LastError());
  seen = ListedSoon(window, "..;mixed;tree;clash.txt;clash2.txt;");
  context.Result("listed after Ctrl+V", seen && FindRowNamed(seen, u"mixed") ? "yes" : "no");
  if (!PollUntil([&] { return TimesSaid(program, kJobEnded) == 1; }, kDeadline)) return context.Fail("no job end");
  if (!tdft_test::ExchangeWord(context, kPastedToPeer)) return context.Fail("the peer never checked the paste");

  // A dropped file the folder holds: the question, answered No, copies nothing.
  const POINT middle = CentreOf(window);
  if (!platform::win32::shell32::DropFilesAt(middle, {u"C:\\local\\clash.txt"})) return context.Fail("no drop");
  HWND question = ReplaceQuestion(program.ProcessId());
  if (question == nullptr) return context.Fail("no replace question");
  context.Result("question", QuestionOf(question));
  context.Result("under the question", UnderTheQuestion(question));
  tdlink::testing::SaveForViewing(platform::machine::CaptureScreen(), "tdftui_copy_replace.png");
  if (!Press(question, kReplaceNo)) return context.Fail("no No button");
  if (!PollUntil([&] { return TimesSaid(program, kJobEnded) == 2; }, kDeadline)) return context.Fail("no job end after No");
  if (!tdft_test::ExchangeWord(context, kAnsweredNo)) return context.Fail("the peer never checked the No");
  // The job's end is said before its progress dialog, shown again once the question is answered,
  // has gone (its own thread takes it down): until then the next drop can land on it.
  if (!OnlyTheMainWindowSoon(program.ProcessId(), window)) return context.Fail("the progress dialog stayed after No");
  // Two of them, Replace All at the first question: no second one, both copied.
  if (!platform::win32::shell32::DropFilesAt(middle, {u"C:\\local\\clash.txt", u"C:\\local\\clash2.txt"}))
    return context.Fail("no second drop");
  question = ReplaceQuestion(program.ProcessId());
  if (question == nullptr) return context.Fail("no second replace question");
  if (!Press(question, kReplaceAll)) return context.Fail("no Replace All button");
  context.Result("job after Replace All",
                 PollUntil([&] { return TimesSaid(program, kJobEnded) == 3; }, kDeadline) ? "ended" : "never ended");
  if (!tdft_test::ExchangeWord(context, kReplacedAll)) return context.Fail("the peer never checked Replace All");

  // A bitmap each way; the one received here is the peer's, not this side's own come back.
  context.Result("bitmap put", PutBitmapOnClipboard(BitmapBytes(0x31)) ? "yes" : "no");
  const DWORD ownBitmap = GetClipboardSequenceNumber();
  if (!tdft_test::ExchangeWord(context, kBitmapPut)) return context.Fail("the peer never looked for the bitmap");
  if (!tdft_test::ExchangeWord(context, kBitmapBack)) return context.Fail("the peer never copied its bitmap");
  context.Result("bitmap here", BitmapArrived(BitmapBytes(0x75), ownBitmap));
  if (!tdft_test::ExchangeWord(context, kDone)) return context.Fail("the peer never finished");
  context.Result("ended", EndWithClose(program) ? "yes" : "no");
}

TD_COMPUTER_SCENARIO(TdftUiHostUserCopies) { return RunLinkSide(context, true, UserSide); }
TD_COMPUTER_SCENARIO(TdftUiControllerHoldsTheItems) { return RunLinkSide(context, false, UiCopiedSide); }

// The library gives a copy's first answer 10 s of the computers' time: at the usual twentyfold clock
// half a real second, which a loaded machine's small-file copies can pass (the job then ends on the
// library's time-out and its message box, no fault of the program's). This test's clock runs at 5x.
constexpr double kCopyUiTimeScale = 5;

TEST(TdftUiCopyUi, RemoteItemsDraggedOutOrCopiedArriveWholeAndLocalFilesPasteAndReplaceAsAnswered) {
  auto outcome = tdlink::system_testing::RunHostAndController("TdftUiHostUserCopies", "TdftUiControllerHoldsTheItems",
                                                              std::chrono::seconds(400), kCopyUiTimeScale);
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::map<std::string, std::string>& user = outcome.first.results;
  std::map<std::string, std::string>& peer = outcome.second.results;
  EXPECT_EQ(user["dragged out"], "same");
  EXPECT_EQ(user["handshakes after the drag"], "1");
  EXPECT_EQ(user["selected"], "tree;clash.txt;");
  EXPECT_EQ(user["offered"], "yes");
  EXPECT_EQ(user["pasted"], "yes");
  EXPECT_EQ(user["pasted tree"], "same");
  EXPECT_EQ(user["pasted file"], "old clash");
  EXPECT_EQ(user["listed after Ctrl+V"], "yes");
  EXPECT_EQ(peer["pasted tree"], "") << "the pasted tree arrives whole";
  EXPECT_NE(user["question"].find("clash.txt"), std::string::npos) << user["question"];
  EXPECT_EQ(user["under the question"], "skin") << "the question's title and text sit on the skin, not on black";
  EXPECT_EQ(peer["after No"], "old clash");
  EXPECT_EQ(user["job after Replace All"], "ended") << "no second question";
  EXPECT_EQ(peer["after Replace All"], "new clash|new clash 2");
  EXPECT_EQ(user["bitmap put"], "yes");
  EXPECT_EQ(peer["bitmap put"], "yes");
  EXPECT_EQ(peer["bitmap here"], "37x23");
  EXPECT_EQ(user["bitmap here"], "37x23");
  for (auto* results : {&user, &peer}) {
    EXPECT_EQ((*results)["ended"], "yes");
    EXPECT_EQ((*results)["shutdown"], "clean");
  }
  // A wrong result is no failed run: its logs are what tells why.
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "the run:\n" << outcome.Describe();
}

}  // namespace
