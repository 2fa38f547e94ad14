// TdftUI.exe browses its peer over the cable, and again over TCP: the host computer's window shows
// the controller computer's desktop folder after link-up, and the harness's user opens a folder by
// a double click, goes up with "..", sees a file the peer creates appear unasked, goes back and
// forth with Prev and Next, opens the drive list from the more menu, a drive from it and the drive
// list again with "..", the desktop from the more menu; a folder the peer removed fails as not
// found and shows its parent; in a folder of the peer's it renames, makes folders and deletes with
// the delete dialog's answers, and switches the view modes; a folder the peer refuses to list (a
// link of its that leads out of its drive) is told as access denied, shows its parent and leaves
// the history. Each view is checked by the list's rows (names, sizes, types, images, order) and the
// path bar, and its screenshot saved; the menus by their items.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/machine/screenshot.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "programs/TdftUI/tests/tdftui_link_fixture.h"
#include "programs/TdftUI/tests/tdftui_window_probe.h"
#include "testkit/condition_poll.h"
#include "testkit/image_compare.h"
#include "testkit/link_computers.h"
#include "testkit/list_view_reader.h"
#include "testkit/scripted_user.h"
#include "testkit/shell_user.h"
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
using tdftui_test::kTcpPort;
using tdftui_link_test::kFileList;
using tdftui_link_test::kFixtureMade;

constexpr UINT kPrevButton = 1049;
constexpr UINT kNextButton = 1050;
constexpr UINT kMoreButton = 1005;
constexpr UINT kDriveListCommand = 32791;
constexpr UINT kDesktopCommand = 32790;
constexpr UINT kIconViewCommand = 32788;
constexpr UINT kDetailViewCommand = 32789;
constexpr UINT kDeleteCommand = 32773;
constexpr UINT kNewFolderCommand = 32779;
constexpr UINT kRenameCommand = 32783;
constexpr UINT kDeleteAll = 1022;
constexpr UINT kDeleteMessage = 1024;
constexpr UINT kNameEdit = 1045;
constexpr char kCreateOne = 'c';
constexpr char kRemoveOne = 'r';
constexpr char kBrowsed = 'd';
constexpr char kMakeVault = 'v';
constexpr char kVaultMade = 'm';
constexpr char kCloseVault = 'o';
constexpr char kVaultClosed = 'x';
const std::string kAccessDenied = "Listing failed RPCODE[0x86]";

// How the two programs link: through the cable's link device, or over TCP (the browsing side
// listens, the browsed side connects to it).
enum class Transport { kCable, kTcp };
// The buttons on the body above the path bar, the list below the remote title with room for six
// rows.
constexpr const char* kBrowsingLayout =
    "PREV_BTN_SX=65\r\nPREV_BTN_SY=12\r\nPREV_BTN_SW=20\r\nPREV_BTN_SH=20\r\n"
    "NEXT_BTN_SX=90\r\nNEXT_BTN_SY=12\r\nNEXT_BTN_SW=20\r\nNEXT_BTN_SH=20\r\n"
    "MORE_BTN_SX=115\r\nMORE_BTN_SY=12\r\nMORE_BTN_SW=20\r\nMORE_BTN_SH=20\r\n"
    "PATH_CTRL_SX=65\r\nPATH_CTRL_SY=40\r\nPATH_CTRL_SW=190\r\nPATH_CTRL_SH=16\r\n"
    "FILE_LIST_CTRL_SX=65\r\nFILE_LIST_CTRL_SY=85\r\nFILE_LIST_CTRL_SW=230\r\nFILE_LIST_CTRL_SH=112\r\n";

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

// The host folder behind a path of drive C:.
std::filesystem::path HostPathOf(const std::u16string& path) {
  std::filesystem::path host = platform::win32::DriveMap::Find(u'C')->folder;
  std::u16string rest = path.substr(3);
  std::replace(rest.begin(), rest.end(), u'\\', u'/');
  return host / Utf8(rest);
}

// Makes "vault" on the desktop: a link to the folder C:\hidden, so the desktop lists it as a folder.
bool MakeVault(const std::u16string& desktop) {
  std::error_code failed;
  std::filesystem::create_directory(HostPathOf(u"C:\\hidden"), failed);
  std::filesystem::create_directory_symlink(HostPathOf(u"C:\\hidden"), HostPathOf(desktop + u"vault"), failed);
  return !failed;
}

// Turns C:\hidden into a link that leads out of the drive: the peer refuses to list the vault.
bool CloseVault() {
  const std::filesystem::path hidden = HostPathOf(u"C:\\hidden");
  std::error_code failed;
  std::filesystem::remove(hidden, failed);
  std::filesystem::create_directory_symlink(platform::win32::DriveMap::Find(u'C')->folder.parent_path(), hidden, failed);
  return !failed;
}

// Before the program starts: over TCP, its settings, and for the connecting side a listener to
// connect to; false with the failure said.
bool PrepareTransport(ScenarioContext& context, Transport transport, bool listens) {
  if (transport == Transport::kCable) return true;
  if (!tdftui_test::WriteTcpSettings(listens)) {
    context.Fail("no tdft.dat written");
    return false;
  }
  // The listener's port is fixed: one of another run would take the peer.
  const bool ready = PollUntil([&] { return tdftui_test::SomeoneListensOn(kTcpPort) != listens; }, kDeadline);
  if (!ready) context.Fail(listens ? "the port is held" : "nobody listens");
  return ready;
}

// The peer's side: its desktop holds a folder "a" with a folder "b" in it, a folder "work" with four
// files, and two files; the file "fresh.txt" comes when the browsing side asks, and so does the
// folder link "vault", which it later makes lead out of the drive.
void BrowsedSide(ScenarioContext& context, Transport transport) {
  const std::u16string desktop = DesktopFolder() + u"\\";
  bool work = CreateDirectoryW((desktop + u"work").c_str(), nullptr);
  for (const char16_t* name : {u"w1.txt", u"w2.txt", u"w3.txt", u"w4.txt"})
    work = work && WriteFileText(desktop + u"work\\" + name, "w");
  if (desktop.size() < 2 || !work || !CreateDirectoryW((desktop + u"a").c_str(), nullptr) ||
      !CreateDirectoryW((desktop + u"a\\b").c_str(), nullptr) ||
      !WriteFileText(desktop + u"notes.txt", std::string(3000, 'n')) ||
      !WriteFileText(desktop + u"zeta.bin", std::string(10, 'z')))
    return context.Fail("no fixture made");
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the browsing side never came");
  if (!PrepareTransport(context, transport, false)) return;
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kCreateOne)) return context.Fail("the browsing side never asked for a file");
  context.Result("created", WriteFileText(desktop + u"fresh.txt", "fresh") ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kRemoveOne)) return context.Fail("the browsing side never asked for a removal");
  context.Result("removed", RemoveDirectoryW((desktop + u"a\\b").c_str()) ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kMakeVault)) return context.Fail("the browsing side never asked for the vault");
  context.Result("vault made", MakeVault(desktop) ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kVaultMade)) return context.Fail("the browsing side never heard");
  if (!tdft_test::ExchangeWord(context, kCloseVault)) return context.Fail("the browsing side never listed the vault");
  context.Result("vault closed", CloseVault() ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kVaultClosed)) return context.Fail("the browsing side never heard");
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
        return seen->has_value() && FirstColumnNames(**seen) == names;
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

// The menu's items by id as "id:state" ("g" grayed, "c" checked, "-" neither), in its order.
std::string MenuStates(const tdlink::testing::MenuView& menu) {
  std::string states;
  for (const tdlink::testing::MenuItemView& item : menu.items) {
    if (item.Separator()) continue;
    states += std::to_string(item.id) + ":" + (item.Grayed() ? "g" : item.Checked() ? "c" : "-") + " ";
  }
  return states;
}

std::string MessageOf(HWND dialog) {
  WCHAR text[2 * MAX_PATH] = {};
  GetDlgItemTextW(dialog, static_cast<int>(kDeleteMessage), text, 2 * MAX_PATH);
  return Utf8(text);
}

// Presses button `id` of the program's next dialog and waits until that dialog has gone: no such
// window any more, or one with another message (the next question may come in a window of the
// same handle).
bool AnswerDialog(DWORD processId, HWND mainWindow, UINT id) {
  HWND dialog = WaitForDialog(processId, mainWindow);
  HWND button = dialog != nullptr ? GetDlgItem(dialog, static_cast<int>(id)) : nullptr;
  const std::string asked = dialog != nullptr ? MessageOf(dialog) : std::string();
  if (button == nullptr || !PostMessageW(button, BM_CLICK, 0, 0)) return false;
  return PollUntil(
      [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog) || MessageOf(dialog) != asked; },
      kDeadline);
}

// Types `name` into the program's name dialog and presses its OK.
bool AnswerNameDialog(DWORD processId, HWND mainWindow, const std::u16string& name, std::string* initial) {
  HWND dialog = WaitForDialog(processId, mainWindow);
  HWND edit = dialog != nullptr ? GetDlgItem(dialog, static_cast<int>(kNameEdit)) : nullptr;
  if (edit == nullptr) return false;
  WCHAR text[MAX_PATH] = {};
  GetWindowTextW(edit, text, MAX_PATH);
  *initial = Utf8(text);
  SetWindowTextW(edit, name.c_str());
  return AnswerDialog(processId, mainWindow, IDOK);
}

void BrowsingSide(ScenarioContext& context, Transport transport) {
  if (DesktopFolder().empty()) return context.Fail("no desktop folder");
  if (!PrepareTransport(context, transport, true)) return;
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
    std::optional<tdlink::testing::ListViewRow> row = seen ? FindRowNamed(*seen, name) : std::nullopt;
    if (!row || !user.DoubleClick(row->Centre())) context.Fail("no double click on " + Utf8(name) + ": " + user.LastError());
  };

  // After link-up: the peer's desktop folder, ".." first, then by name.
  if (!SeeView(context, window, "desktop", "..;a;work;notes.txt;zeta.bin;", &seen)) return;
  if (seen) context.Result("headings", Utf8(seen->headings.size() > 2 ? seen->headings[2] : u""));
  doubleClick(u"a");
  if (!SeeView(context, window, "folder", "..;b;", &seen)) return;
  doubleClick(u"..");
  if (!SeeView(context, window, "up", "..;a;work;notes.txt;zeta.bin;", &seen)) return;
  // A file made on the peer comes into the view without a click.
  if (!tdft_test::ExchangeWord(context, kCreateOne)) return context.Fail("the peer never heard");
  if (!SeeView(context, window, "watched", "..;a;work;fresh.txt;notes.txt;zeta.bin;", &seen)) return;
  // The history: the desktop, "a", the desktop again.
  if (!user.Click(u"KVT-TDFT", kPrevButton)) return context.Fail("no Prev: " + user.LastError());
  if (!SeeView(context, window, "prev", "..;b;", &seen)) return;
  if (!user.Click(u"KVT-TDFT", kNextButton)) return context.Fail("no Next: " + user.LastError());
  if (!SeeView(context, window, "next", "..;a;work;fresh.txt;notes.txt;zeta.bin;", &seen)) return;
  // A folder removed on the peer while the history holds it: going forward to it fails as not
  // found, the view moves to its parent.
  doubleClick(u"a");
  if (!SeeView(context, window, "a again", "..;b;", &seen)) return;
  doubleClick(u"b");
  if (!SeeView(context, window, "b", "..;", &seen)) return;
  if (!user.Click(u"KVT-TDFT", kPrevButton)) return context.Fail("no Prev: " + user.LastError());
  if (!SeeView(context, window, "back to a", "..;b;", &seen)) return;
  if (!tdft_test::ExchangeWord(context, kRemoveOne)) return context.Fail("the peer never heard");
  if (!SeeView(context, window, "b removed", "..;", &seen)) return;
  if (!user.Click(u"KVT-TDFT", kNextButton)) return context.Fail("no Next: " + user.LastError());
  // The failure's debug line comes first in its handling; the list's answer after that handling.
  const bool failed = PollUntil([&] { return TimesSaid(program, "Listing failed RPCODE[0x8a]") > 0; }, kDeadline);
  context.Result("not found path", failed && ReadListView(GetDlgItem(window, static_cast<int>(kFileList)))
                                       ? TextOf(window, kPathBar)
                                       : "no failed listing");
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
  // A drive row opens the drive's root; ".." there goes back to the drive list.
  doubleClick(seen && !seen->rows.empty() ? seen->rows[0].texts[0] : u"C:\\");
  PollUntil(
      [&] {
        seen = ReadListView(list);
        return seen && !seen->rows.empty() && seen->rows[0].texts[0] == u"..";
      },
      kDeadline);
  context.Result("root path", TextOf(window, kPathBar));
  doubleClick(u"..");
  PollUntil(
      [&] {
        seen = ReadListView(list);
        return seen && !seen->rows.empty() && seen->rows[0].texts[0].rfind(u"C:\\", 0) == 0;
      },
      kDeadline);
  context.Result("up from the root path", TextOf(window, kPathBar));

  // The more menu's items, and its desktop command.
  if (!user.Click(u"KVT-TDFT", kMoreButton)) return context.Fail("no more menu: " + user.LastError());
  std::optional<tdlink::testing::MenuView> menu = tdlink::testing::WaitForMenu(kDeadline, program.ProcessId());
  context.Result("more menu", menu ? MenuStates(*menu) : "none");
  if (!user.ChooseMenuItem(kDesktopCommand, program.ProcessId())) return context.Fail("no desktop: " + user.LastError());
  if (!SeeView(context, window, "desktop again", "..;a;work;fresh.txt;notes.txt;zeta.bin;", &seen)) return;
  doubleClick(u"work");
  if (!SeeView(context, window, "work", "..;w1.txt;w2.txt;w3.txt;w4.txt;", &seen)) return;

  // The list's menu: row 0 never offers Copy, a file row does; Paste wants files on the clipboard.
  auto listMenu = [&](const std::u16string& name) {
    std::optional<tdlink::testing::ListViewRow> row = FindRowNamed(*seen, name);
    if (!row || !user.RightClick(row->Centre())) return std::string("no right click: ") + user.LastError();
    std::optional<tdlink::testing::MenuView> shown = tdlink::testing::WaitForMenu(kDeadline, program.ProcessId());
    std::string states = shown ? MenuStates(*shown) : "none";
    if (!user.DismissMenu(tdlink::testing::MenuDismissal::Escape, program.ProcessId())) states += " not dismissed";
    // The next click would only end a menu still tracked.
    if (!PollUntil([&] { return !tdlink::testing::WaitForMenu(std::chrono::milliseconds(0), program.ProcessId()); }, kDeadline))
      states += " still tracked";
    return states;
  };
  context.Result("list menu on ..", listMenu(u".."));
  context.Result("list menu on a file", listMenu(u"w1.txt"));

  // Rename the second file, make a folder, then delete: Yes for the first item, Cancel at the
  // second; later everything with Delete All at the first question.
  std::optional<tdlink::testing::ListViewRow> second = FindRowNamed(*seen, u"w2.txt");
  if (!second || !user.Click(second->Centre())) return context.Fail("no click on w2.txt");
  PostMessageW(window, WM_COMMAND, kRenameCommand, 0);
  std::string initial;
  if (!AnswerNameDialog(program.ProcessId(), window, u"renamed.txt", &initial)) return context.Fail("no rename dialog");
  context.Result("rename offered", initial);
  if (!SeeView(context, window, "renamed", "..;renamed.txt;w1.txt;w3.txt;w4.txt;", &seen)) return;
  PostMessageW(window, WM_COMMAND, kNewFolderCommand, 0);
  if (!AnswerNameDialog(program.ProcessId(), window, u"made", &initial)) return context.Fail("no new-folder dialog");
  if (!SeeView(context, window, "made", "..;made;renamed.txt;w1.txt;w3.txt;w4.txt;", &seen)) return;
  std::optional<tdlink::testing::ListViewRow> first = FindRowNamed(*seen, u"w1.txt");
  if (!first || !user.Click(first->Centre()) || !user.KeyChord("Ctrl+A")) return context.Fail("no selection");
  PostMessageW(window, WM_COMMAND, kDeleteCommand, 0);
  if (!AnswerDialog(program.ProcessId(), window, IDOK) || !AnswerDialog(program.ProcessId(), window, IDCANCEL))
    return context.Fail("no delete questions");
  if (!SeeView(context, window, "deleted one", "..;renamed.txt;w1.txt;w3.txt;w4.txt;", &seen)) return;
  first = FindRowNamed(*seen, u"w1.txt");
  if (!first || !user.Click(first->Centre()) || !user.KeyChord("Ctrl+A")) return context.Fail("no selection");
  PostMessageW(window, WM_COMMAND, kDeleteCommand, 0);
  if (!AnswerDialog(program.ProcessId(), window, kDeleteAll)) return context.Fail("no delete question");
  if (!SeeView(context, window, "deleted all", "..;", &seen)) return;
  // The view modes from the more menu, the chosen one checked there.
  auto viewOf = [&] { return (GetWindowLongPtrW(list, GWL_STYLE) & 3) == 0 ? std::string("icons") : std::string("details"); };
  if (!user.Click(u"KVT-TDFT", kMoreButton) || !user.ChooseMenuItem(kIconViewCommand, program.ProcessId()))
    return context.Fail("no icon view: " + user.LastError());
  context.Result("view", PollUntil([&] { return viewOf() == "icons"; }, kDeadline) ? "icons" : viewOf());
  if (!user.Click(u"KVT-TDFT", kMoreButton)) return context.Fail("no more menu: " + user.LastError());
  menu = tdlink::testing::WaitForMenu(kDeadline, program.ProcessId());
  context.Result("more menu in icon view", menu ? MenuStates(*menu) : "none");
  if (!user.ChooseMenuItem(kDetailViewCommand, program.ProcessId())) return context.Fail("no details: " + user.LastError());
  context.Result("view again", PollUntil([&] { return viewOf() == "details"; }, kDeadline) ? "details" : viewOf());

  // A folder the peer refuses to list: told, the view shows its parent, and the history forgets
  // it: Next stays, and twice Prev (the first finds the desktop, which is shown) goes back to work.
  if (!tdft_test::ExchangeWord(context, kMakeVault) || !tdft_test::ExchangeWord(context, kVaultMade))
    return context.Fail("the peer never made the vault");
  if (!user.Click(u"KVT-TDFT", kMoreButton) || !user.ChooseMenuItem(kDesktopCommand, program.ProcessId()))
    return context.Fail("no desktop: " + user.LastError());
  if (!SeeView(context, window, "vault", "..;a;vault;work;fresh.txt;notes.txt;zeta.bin;", &seen)) return;
  if (!tdft_test::ExchangeWord(context, kCloseVault) || !tdft_test::ExchangeWord(context, kVaultClosed))
    return context.Fail("the peer never closed the vault");
  doubleClick(u"vault");
  context.Result("access denied box", AnswerInfoBox(program.ProcessId(), window));
  const bool refused = PollUntil(
      [&] { return TimesSaid(program, kAccessDenied) == 1 && TextOf(window, kPathBar) == Utf8(DesktopFolder()) + "\\"; },
      kDeadline);
  context.Result("access denied path", refused ? TextOf(window, kPathBar) : "no refusal");
  for (UINT button : {kNextButton, kPrevButton, kPrevButton}) {
    if (!user.Click(u"KVT-TDFT", button)) return context.Fail("no history button: " + user.LastError());
  }
  SeeView(context, window, "back after the refusal", "..;", &seen);
  context.Result("refusals", std::to_string(TimesSaid(program, kAccessDenied)));
  if (!tdft_test::ExchangeWord(context, kBrowsed)) return context.Fail("the peer never finished");
  context.Result("ended", EndWithClose(program) ? "yes" : "no");
}

template <Transport transport>
void BrowsingSideOver(ScenarioContext& context, LinkedComputer&) {
  BrowsingSide(context, transport);
}
template <Transport transport>
void BrowsedSideOver(ScenarioContext& context, LinkedComputer&) {
  BrowsedSide(context, transport);
}

TD_COMPUTER_SCENARIO(TdftUiHostBrowses) { return RunLinkSide(context, true, BrowsingSideOver<Transport::kCable>); }
TD_COMPUTER_SCENARIO(TdftUiControllerIsBrowsed) {
  return RunLinkSide(context, false, BrowsedSideOver<Transport::kCable>);
}
TD_COMPUTER_SCENARIO(TdftUiHostBrowsesOverTcp) { return RunLinkSide(context, true, BrowsingSideOver<Transport::kTcp>); }
TD_COMPUTER_SCENARIO(TdftUiControllerIsBrowsedOverTcp) {
  return RunLinkSide(context, false, BrowsedSideOver<Transport::kTcp>);
}

void ExpectBrowsed(const char* browsing, const char* browsed) {
  auto outcome = tdlink::system_testing::RunHostAndController(browsing, browsed);
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::map<std::string, std::string>& host = outcome.first.results;
  const std::string desktop = "C:\\Users\\User\\Desktop\\";
  const std::string desktopRows = "..|||3|-\na||Folder|3|t\nwork||Folder|3|t\nnotes.txt|3 KB|Text Document|4|t\n"
                                  "zeta.bin|1 KB|BIN File|0|t\n";
  EXPECT_EQ(host["desktop rows"], desktopRows) << "\"..\", then folders and files by name, with the shell's types and icons";
  EXPECT_EQ(host["desktop path"], desktop);
  EXPECT_EQ(host["headings"], "Modified Date");
  EXPECT_EQ(host["folder rows"], "..|||3|-\nb||Folder|3|t\n");
  EXPECT_EQ(host["folder path"], desktop + "a\\");
  EXPECT_EQ(host["up rows"], desktopRows) << "\"..\" lists a\\.. on the peer";
  EXPECT_EQ(host["up path"], desktop);
  EXPECT_EQ(host["watched rows"], "..|||3|-\na||Folder|3|t\nwork||Folder|3|t\nfresh.txt|1 KB|Text Document|4|t\n"
                                  "notes.txt|3 KB|Text Document|4|t\nzeta.bin|1 KB|BIN File|0|t\n");
  EXPECT_EQ(host["prev path"], desktop + "a\\");
  EXPECT_EQ(host["next path"], desktop);
  EXPECT_EQ(host["drives path"], "") << "the drive list";
  EXPECT_EQ(host["first drive"], "C:\\ image 8") << "a fixed drive's image";
  EXPECT_EQ(host["drive headings"], "Free Sapce");
  EXPECT_EQ(host["not found path"], desktop + "a\\") << "a listing the peer cannot find shows the parent";
  EXPECT_EQ(host["root path"], "C:\\");
  EXPECT_EQ(host["view"], "icons");
  EXPECT_EQ(host["more menu in icon view"], "32793:g 32788:c 32789:- 32794:g 32790:- 32791:- ");
  EXPECT_EQ(host["view again"], "details");
  EXPECT_EQ(host["up from the root path"], "") << "\"..\" in a drive's root shows the drive list";
  EXPECT_EQ(host["more menu"], "32793:g 32788:- 32789:c 32794:g 32790:- 32791:- ");
  EXPECT_EQ(host["list menu on .."], "32773:- 32779:- 32783:- 32795:g 32797:g ");
  EXPECT_EQ(host["list menu on a file"], "32773:- 32779:- 32783:- 32795:- 32797:g ");
  EXPECT_EQ(host["rename offered"], "w2.txt");
  EXPECT_EQ(host["work path"], desktop + "work\\");
  EXPECT_EQ(host["vault rows"], "..|||3|-\na||Folder|3|t\nvault||Folder|3|t\nwork||Folder|3|t\n"
                                "fresh.txt|1 KB|Text Document|4|t\nnotes.txt|3 KB|Text Document|4|t\n"
                                "zeta.bin|1 KB|BIN File|0|t\n");
  EXPECT_EQ(host["access denied box"], "Folder Access Denied [0x86]");
  EXPECT_EQ(host["access denied path"], desktop) << "a folder the peer refuses shows its parent";
  EXPECT_EQ(host["back after the refusal path"], desktop + "work\\") << "the refused folder left the history";
  EXPECT_EQ(host["refusals"], "1") << "Next did not try the refused folder again";
  for (const char* step : {"created", "removed", "vault made", "vault closed"}) EXPECT_EQ(outcome.second.results[step], "yes") << step;
  for (auto* results : {&host, &outcome.second.results}) {
    EXPECT_EQ((*results)["ended"], "yes");
    EXPECT_EQ((*results)["shutdown"], "clean");
  }
}

TEST(TdftUiBrowse, TheWindowShowsThePeersDesktopAndTheUserMovesThroughItsFolders) {
  ExpectBrowsed("TdftUiHostBrowses", "TdftUiControllerIsBrowsed");
}

TEST(TdftUiBrowse, OverTcpTheWindowShowsThePeersDesktopAndTheUserMovesThroughItsFolders) {
  ExpectBrowsed("TdftUiHostBrowsesOverTcp", "TdftUiControllerIsBrowsedOverTcp");
}

}  // namespace
