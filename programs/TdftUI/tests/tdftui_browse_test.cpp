// TdftUI.exe browses its peer over the cable: the host computer's window shows the controller
// computer's desktop folder after link-up, and the harness's user opens a folder by a double
// click, goes up with "..", sees a file the peer creates appear unasked, goes back and forth with
// Prev and Next, and opens the drive list from the more menu; each view is checked by the list's
// rows (names, sizes, types, images, order) and the path bar, and its screenshot saved.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/machine/screenshot.h"
#include "platform/machine/two_computer_harness.h"
#include "programs/TdftUI/tests/tdftui_link_fixture.h"
#include "testkit/condition_poll.h"
#include "testkit/image_compare.h"
#include "testkit/link_computers.h"
#include "testkit/list_view_reader.h"
#include "testkit/scripted_user.h"
#include "testkit/two_computer_link.h"

namespace {

using namespace tdftui_link_test;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::testing::ListViewContents;
using tdlink::testing::PollUntil;
using tdlink::testing::ReadListView;

constexpr UINT kFileList = 1007;
constexpr UINT kPathBar = 1009;
constexpr UINT kPrevButton = 1049;
constexpr UINT kNextButton = 1050;
constexpr UINT kMoreButton = 1005;
constexpr UINT kDriveListCommand = 32791;
constexpr char kFixtureMade = 'f';
constexpr char kCreateOne = 'c';
constexpr char kBrowsed = 'd';
// The buttons on the body above the path bar, the list below the remote title with room for six
// rows.
constexpr const char* kBrowsingLayout =
    "PREV_BTN_SX=65\r\nPREV_BTN_SY=12\r\nPREV_BTN_SW=20\r\nPREV_BTN_SH=20\r\n"
    "NEXT_BTN_SX=90\r\nNEXT_BTN_SY=12\r\nNEXT_BTN_SW=20\r\nNEXT_BTN_SH=20\r\n"
    "MORE_BTN_SX=115\r\nMORE_BTN_SY=12\r\nMORE_BTN_SW=20\r\nMORE_BTN_SH=20\r\n"
    "PATH_CTRL_SX=65\r\nPATH_CTRL_SY=40\r\nPATH_CTRL_SW=190\r\nPATH_CTRL_SH=16\r\n"
    "FILE_LIST_CTRL_SX=65\r\nFILE_LIST_CTRL_SY=85\r\nFILE_LIST_CTRL_SW=230\r\nFILE_LIST_CTRL_SH=112\r\n";

std::string Utf8(const std::u16string& text) {
  std::string utf8;
  platform::Utf16ToUtf8(text, utf8);
  return utf8;
}

std::u16string DesktopFolder() {
  WCHAR folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_DESKTOPDIRECTORY, TRUE)) return std::u16string();
  return folder;
}

// The rows as "name|size|type|image|time", one per line: what the user sees of each, in its order
// ("t" for a time shown, "-" for none).
std::string RowsOf(const ListViewContents& contents) {
  std::string rows;
  for (const tdlink::testing::ListViewRow& row : contents.rows) {
    auto column = [&](size_t i) { return i < row.texts.size() ? Utf8(row.texts[i]) : std::string(); };
    rows += column(0) + "|" + column(1) + "|" + column(3) + "|" + std::to_string(row.image) + "|" +
            (column(2).empty() ? "-" : "t") + "\n";
  }
  return rows;
}

std::string NamesOf(const ListViewContents& contents) {
  std::string names;
  for (const tdlink::testing::ListViewRow& row : contents.rows) names += (row.texts.empty() ? "" : Utf8(row.texts[0])) + ";";
  return names;
}

// The peer's side: its desktop holds a folder "a" with a folder "b" in it and two files; the file
// "fresh.txt" comes when the browsing side asks.
void BrowsedSide(ScenarioContext& context, LinkedComputer&) {
  const std::u16string desktop = DesktopFolder() + u"\\";
  if (desktop.size() < 2 || !CreateDirectoryW((desktop + u"a").c_str(), nullptr) ||
      !CreateDirectoryW((desktop + u"a\\b").c_str(), nullptr) ||
      !WriteFileText(desktop + u"notes.txt", std::string(3000, 'n')) ||
      !WriteFileText(desktop + u"zeta.bin", std::string(10, 'z')))
    return context.Fail("no fixture made");
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the browsing side never came");
  if (!tdft_test::ExchangeWord(context, kCreateOne)) return context.Fail("the browsing side never asked for a file");
  context.Result("created", WriteFileText(desktop + u"fresh.txt", "fresh") ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kBrowsed)) return context.Fail("the browsing side never finished");
  context.Result("ended", EndWithClose(*started) ? "yes" : "no");
}

// Every row label that lies within the list's window shows some text on the screen.
bool RowsPainted(const platform::machine::ScreenImage& screen, HWND list, const ListViewContents& contents) {
  RECT visible{};
  GetWindowRect(list, &visible);
  for (const tdlink::testing::ListViewRow& row : contents.rows) {
    const RECT& label = row.screen;
    if (label.left < visible.left || label.top < visible.top || label.bottom > visible.bottom ||
        label.right <= label.left || label.bottom > screen.height)
      continue;
    bool inked = false;
    for (LONG y = label.top; y < label.bottom && !inked; ++y) {
      for (LONG x = label.left; x < std::min(label.right, visible.right) && !inked; ++x) {
        const uint32_t pixel = screen.At(x, y);
        inked = ((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF)) < 3 * 128;
      }
    }
    if (!inked) return false;
  }
  return true;
}

// Waits until the list's names are `names` ("..;a;"), then records its rows and the path bar
// under `view` and saves the screen once the rows are painted.
bool SeeView(ScenarioContext& context, HWND window, const std::string& view, const std::string& names,
             std::optional<ListViewContents>* seen) {
  HWND list = GetDlgItem(window, static_cast<int>(kFileList));
  bool shown = PollUntil(
      [&] {
        *seen = ReadListView(list);
        return seen->has_value() && NamesOf(**seen) == names;
      },
      kDeadline);
  context.Result(view + " rows", seen->has_value() ? RowsOf(**seen) : "no list");
  context.Result(view + " path", TextOf(window, kPathBar));
  platform::machine::ScreenImage screen;
  PollUntil(
      [&] {
        screen = platform::machine::CaptureScreen();
        return !shown || RowsPainted(screen, list, **seen);
      },
      kDeadline);
  tdlink::testing::SaveForViewing(screen, ("tdftui_browse_" + view + ".png").c_str());
  return shown;
}

std::optional<tdlink::testing::ListViewRow> RowNamed(const ListViewContents& contents, const std::u16string& name) {
  for (const tdlink::testing::ListViewRow& row : contents.rows) {
    if (!row.texts.empty() && row.texts[0] == name) return row;
  }
  return std::nullopt;
}

void BrowsingSide(ScenarioContext& context, LinkedComputer&) {
  if (DesktopFolder().empty()) return context.Fail("no desktop folder");
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started, kBrowsingLayout);
  if (window == nullptr) return;
  StartedProgram& program = *started;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the peer never made its fixture");
  if (!LinkUpHandled(program)) return context.Fail("no link-up");
  PostMessageW(window, kUiShow, 1, 0);
  if (!PollUntil([&] { return IsWindowVisible(window) && IsCentred(window); }, kDeadline))
    return context.Fail("never shown");
  tdlink::testing::ScriptedUser user;
  std::optional<ListViewContents> seen;
  auto doubleClick = [&](const std::u16string& name) {
    std::optional<tdlink::testing::ListViewRow> row = seen ? RowNamed(*seen, name) : std::nullopt;
    if (!row || !user.DoubleClick(row->Centre())) context.Fail("no double click on " + Utf8(name) + ": " + user.LastError());
  };

  // After link-up: the peer's desktop folder, ".." first, then by name.
  if (!SeeView(context, window, "desktop", "..;a;notes.txt;zeta.bin;", &seen)) return;
  if (seen) context.Result("headings", Utf8(seen->headings.size() > 2 ? seen->headings[2] : u""));
  doubleClick(u"a");
  if (!SeeView(context, window, "folder", "..;b;", &seen)) return;
  doubleClick(u"..");
  if (!SeeView(context, window, "up", "..;a;notes.txt;zeta.bin;", &seen)) return;
  // A file made on the peer comes into the view without a click.
  if (!tdft_test::ExchangeWord(context, kCreateOne)) return context.Fail("the peer never heard");
  if (!SeeView(context, window, "watched", "..;a;fresh.txt;notes.txt;zeta.bin;", &seen)) return;
  // The history: the desktop, "a", the desktop again.
  if (!user.Click(u"KVT-TDFT", kPrevButton)) return context.Fail("no Prev: " + user.LastError());
  if (!SeeView(context, window, "prev", "..;b;", &seen)) return;
  if (!user.Click(u"KVT-TDFT", kNextButton)) return context.Fail("no Next: " + user.LastError());
  if (!SeeView(context, window, "next", "..;a;fresh.txt;notes.txt;zeta.bin;", &seen)) return;
  // The more menu's drive list: the peer's volumes, with the free-space heading.
  if (!user.Click(u"KVT-TDFT", kMoreButton) || !user.ChooseMenuItem(kDriveListCommand, program.ProcessId()))
    return context.Fail("no drive list from the more menu: " + user.LastError());
  HWND list = GetDlgItem(window, static_cast<int>(kFileList));
  PollUntil(
      [&] {
        seen = ReadListView(list);
        return seen && !seen->rows.empty() && seen->rows[0].texts.size() > 0 && seen->rows[0].texts[0].rfind(u"C:\\", 0) == 0;
      },
      kDeadline);
  context.Result("drives path", TextOf(window, kPathBar));
  if (seen && !seen->rows.empty()) {
    context.Result("first drive", Utf8(seen->rows[0].texts[0].substr(0, 3)) + " image " + std::to_string(seen->rows[0].image));
    context.Result("drive headings", Utf8(seen->headings.size() > 2 ? seen->headings[2] : u""));
  }
  tdlink::testing::SaveForViewing(platform::machine::CaptureScreen(), "tdftui_browse_drives.png");
  if (!tdft_test::ExchangeWord(context, kBrowsed)) return context.Fail("the peer never finished");
  context.Result("ended", EndWithClose(program) ? "yes" : "no");
}

TD_COMPUTER_SCENARIO(TdftUiHostBrowses) { return RunLinkSide(context, true, BrowsingSide); }
TD_COMPUTER_SCENARIO(TdftUiControllerIsBrowsed) { return RunLinkSide(context, false, BrowsedSide); }

TEST(TdftUiBrowse, TheWindowShowsThePeersDesktopAndTheUserMovesThroughItsFolders) {
  tdlink::system_testing::ComputersFolder folder;
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "TdftUiHostBrowses", folder.Write("TDHOST", tdlink::system_testing::HostSide())},
      {"TDCTRL", "TdftUiControllerIsBrowsed", folder.Write("TDCTRL", tdlink::system_testing::ControllerSide())},
      std::chrono::seconds(240));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::map<std::string, std::string>& host = outcome.first.results;
  const std::string desktop = "C:\\Users\\User\\Desktop\\";
  const std::string desktopRows =
      "..|||3|-\na||Folder|3|t\nnotes.txt|3 KB|Text Document|0|t\nzeta.bin|1 KB|BIN File|1|t\n";
  EXPECT_EQ(host["desktop rows"], desktopRows) << "\"..\", then by name, with the shell's types and icons";
  EXPECT_EQ(host["desktop path"], desktop);
  EXPECT_EQ(host["headings"], "Modified Date");
  EXPECT_EQ(host["folder rows"], "..|||3|-\nb||Folder|3|t\n");
  EXPECT_EQ(host["folder path"], desktop + "a\\");
  EXPECT_EQ(host["up rows"], desktopRows) << "\"..\" lists a\\.. on the peer";
  EXPECT_EQ(host["up path"], desktop);
  EXPECT_EQ(host["watched rows"], "..|||3|-\na||Folder|3|t\nfresh.txt|1 KB|Text Document|0|t\nnotes.txt|3 KB|Text "
                                  "Document|0|t\nzeta.bin|1 KB|BIN File|1|t\n");
  EXPECT_EQ(host["prev path"], desktop + "a\\");
  EXPECT_EQ(host["next path"], desktop);
  EXPECT_EQ(host["drives path"], "") << "the drive list";
  EXPECT_EQ(host["first drive"], "C:\\ image 8") << "a fixed drive's image";
  EXPECT_EQ(host["drive headings"], "Free Sapce");
  EXPECT_EQ(outcome.second.results["created"], "yes");
  for (auto* results : {&host, &outcome.second.results}) {
    EXPECT_EQ((*results)["ended"], "yes");
    EXPECT_EQ((*results)["shutdown"], "clean");
  }
}

}  // namespace
