#include "demo/program_copies.h"

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "demo/live_view_launch.h"
#include "demo/screen_watch.h"
#include "platform/base/utf16_text.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/shell32/dropped_files.h"
#include "testkit/clipboard_content.h"
#include "testkit/condition_poll.h"
#include "testkit/explorer_paste.h"
#include "testkit/file_tree.h"
#include "testkit/link_computers.h"
#include "testkit/list_view_reader.h"
#include "testkit/scripted_user.h"
#include "testkit/tdftui_window.h"
#include "testkit/two_computer_link.h"

namespace tdlink::demo {

namespace {

using platform::machine::ScenarioContext;
using tdlink::system_testing::LinkedComputer;
using tdlink::testing::ListViewContents;
using tdlink::testing::PollUntil;
using tdlink::testing::ScriptedUser;
using tdlink::testing::StartedProgram;
namespace tdftui = tdlink::testing::tdftui;

constexpr UINT kFileList = 1007;
// Each step of the program waits this long at most: the main job's computers keep real time.
constexpr auto kStepDeadline = std::chrono::minutes(3);
constexpr char kFixturesMade = 'f';
constexpr char kDropped = 'd';
constexpr char kPasted = 'v';
constexpr char kCopiedBack = 'c';
constexpr char kClipboardNoted = 'n';
constexpr char kClipboardSeen = 's';
// What each user copies onto the clipboard for the other computer's: a text and a small bitmap.
constexpr int kBitmapWidth = 48;
constexpr int kBitmapHeight = 32;
// On each computer: the mixed folder made by the same layout (so the same bytes, times and
// attributes on both), the desktop folder the peer's user copies into, and the host's folder that
// the peer's folder is pasted into.
const std::u16string kWork = u"C:\\ui-run";
const std::u16string kSource = kWork + u"\\mixed";
const std::u16string kPasteTarget = kWork + u"\\back";
const std::u16string kDesktopWorkName = u"ui-run";

std::string Utf8(const std::u16string& text) {
  std::string utf8;
  platform::Utf16ToUtf8(text, utf8);
  return utf8;
}

std::u16string DesktopWork() {
  WCHAR folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_DESKTOPDIRECTORY, TRUE)) return std::u16string();
  return std::u16string(folder) + u"\\" + kDesktopWorkName;
}

// Removes what an earlier run left at the Windows folder `path` (on a mapped drive).
void RemoveLeftovers(const std::u16string& path) {
  const auto drive = platform::win32::DriveMap::Find(path.empty() ? u'?' : path[0]);
  if (!drive || path.size() < 3) return;
  std::string relative = Utf8(path.substr(3));
  for (char& c : relative) c = c == '\\' ? '/' : c;
  std::error_code ignored;
  std::filesystem::remove_all(drive->folder / relative, ignored);
}

// Fresh work folders; the host's also holds the mixed folder and the paste target. Empty when
// they were made, else what failed.
std::string MakeFixtures(bool host) {
  const std::u16string desktopWork = DesktopWork();
  if (desktopWork.empty()) return "no desktop folder";
  RemoveLeftovers(kWork);
  RemoveLeftovers(desktopWork);
  if (!CreateDirectoryW(kWork.c_str(), nullptr) || !CreateDirectoryW(desktopWork.c_str(), nullptr))
    return "cannot make the work folders";
  if (host && !CreateDirectoryW(kPasteTarget.c_str(), nullptr)) return "cannot make the paste target";
  return tdft_test::BuildTree(kSource, tdft_test::MixedLayout());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The user's side of one computer: its program, its window, the list in it and the steps it takes.
class ProgramUser {
 public:
  ProgramUser(ScenarioContext& context, ScreenWatch& watch) : context_(context), watch_(watch) {}

  bool Start() {
    window_ = tdftui::StartWithSkin(context_, &program_);
    return window_ != nullptr;
  }
  StartedProgram& Program() { return *program_; }

  // The window shown once the link is up, listing the peer's desktop with the work folder in it.
  bool ShowAndOpenPeerWork() {
    if (!tdftui::LinkUpHandled(*program_)) return Fail("the program's link never came up");
    PostMessageW(window_, tdftui::kUiShow, 1, 0);
    if (!PollUntil([&] { return IsWindowVisible(window_) != FALSE; }, kStepDeadline)) return Fail("never shown");
    if (!WaitForRow(kDesktopWorkName)) return Fail("the peer's desktop never listed " + Utf8(kDesktopWorkName));
    watch_.Show("shown");
    const std::optional<tdlink::testing::ListViewRow> row = tdlink::testing::FindRowNamed(*seen_, kDesktopWorkName);
    if (!row || !user_.DoubleClick(row->Centre())) return Fail("no double click: " + user_.LastError());
    if (!WaitForNames("..;")) return Fail("the peer's work folder never opened");
    watch_.Show("browsed");
    return true;
  }

  // Drops `paths` on the middle of the window, as from Explorer.
  bool Drop(const std::vector<std::u16string>& paths) {
    RECT place{};
    GetWindowRect(window_, &place);
    const POINT middle{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    if (!platform::win32::shell32::DropFilesAt(middle, paths)) return Fail("the window took no drop");
    return true;
  }

  // Focuses the list by a click on its row `name`, then presses `chord`.
  bool KeyOnRow(const std::u16string& name, const std::string& chord) {
    const std::optional<tdlink::testing::ListViewRow> row =
        seen_ ? tdlink::testing::FindRowNamed(*seen_, name) : std::nullopt;
    if (!row || !user_.Click(row->Centre()) || !user_.KeyChord(chord))
      return Fail(chord + " on " + Utf8(name) + " not pressed: " + user_.LastError());
    return true;
  }

  // The list once its names are `names` ("..;mixed;").
  bool WaitForNames(const std::string& names) {
    return WaitForList([&](const ListViewContents& seen) { return tdlink::testing::FirstColumnNames(seen) == names; });
  }

  bool End() { return tdftui::EndWithClose(*program_); }
  bool Fail(const std::string& what) {
    context_.Fail(what);
    return false;
  }

 private:
  bool WaitForRow(const std::u16string& name) {
    return WaitForList(
        [&](const ListViewContents& seen) { return tdlink::testing::FindRowNamed(seen, name).has_value(); });
  }
  bool WaitForList(const std::function<bool(const ListViewContents&)>& holds) {
    HWND list = GetDlgItem(window_, static_cast<int>(kFileList));
    return PollUntil(
        [&] {
          seen_ = tdlink::testing::ReadListView(list);
          return seen_.has_value() && holds(*seen_);
        },
        kStepDeadline);
  }

  ScenarioContext& context_;
  ScreenWatch& watch_;
  ScriptedUser user_{kStepDeadline};
  std::unique_ptr<StartedProgram> program_;
  HWND window_ = nullptr;
  std::optional<ListViewContents> seen_;
};

// Where a copy arrived against the computer's own mixed folder: "same", or the first difference.
std::string Arrived(const std::u16string& copy) {
  const std::string difference = tdft_test::CompareTrees(kSource, copy);
  return difference.empty() ? "same" : difference;
}

bool OfferOnClipboard() {
  const UINT descriptors = RegisterClipboardFormatW(u"FileGroupDescriptorW");
  return PollUntil([&] { return IsClipboardFormatAvailable(descriptors) != FALSE; }, kStepDeadline);
}

// The text a user of `computer` copies.
std::u16string SharedText(const std::string& computer) {
  return u"a text copied on " + platform::WidenUtf8(computer) + u" with the clipboard sharing";
}

// The bitmap a user of `computer` copies: its own bytes, in the screen's format.
std::vector<BYTE> SharedBitmap(const std::string& computer) {
  return tdlink::testing::BitmapBytes(kBitmapWidth, kBitmapHeight, tdlink::testing::ScreenDepth(),
                                      computer == "TDHOST" ? 0x31 : 0x75);
}

// One thing shared through the clipboard, from the user who `sends` to the other computer's: the
// receiver notes its clipboard, the sender copies, the receiver's clipboard shows it (its screen
// then saved as `step`), and its result "<what> from <sender>" says what arrived there.
void ShareThroughTheClipboard(ScenarioContext& context, ScreenWatch& watch, bool sends, const std::string& what,
                              const std::string& step) {
  const std::string sender = sends ? context.ComputerName() : (context.ComputerName() == "TDHOST" ? "TDCTRL" : "TDHOST");
  const DWORD before = GetClipboardSequenceNumber();
  if (!tdft_test::ExchangeWord(context, kClipboardNoted)) return context.Fail("the peer never came to the " + what);
  if (sends) {
    const bool put = what == "text" ? tdlink::testing::PutClipboardText(SharedText(sender))
                                    : tdlink::testing::PutBitmapOnClipboard(kBitmapWidth, kBitmapHeight, SharedBitmap(sender));
    if (!put) context.Fail("no " + what + " copied");
  } else {
    const std::string arrived =
        what == "text" ? tdlink::testing::TextArrived(SharedText(sender), before, kStepDeadline)
                       : tdlink::testing::BitmapArrived(SharedBitmap(sender), before, kStepDeadline);
    context.Result(what + " from " + sender, arrived);
    watch.Show(step);
  }
  if (!tdft_test::ExchangeWord(context, kClipboardSeen)) context.Fail("the peer never finished the " + what);
}

// A text and a bitmap each way, the host's first.
void ShareTextAndBitmapBothWays(ScenarioContext& context, ScreenWatch& watch, bool host) {
  for (const char* what : {"text", "bitmap"}) {
    ShareThroughTheClipboard(context, watch, host, what, std::string(what) + "-from-host");
    ShareThroughTheClipboard(context, watch, !host, what, std::string(what) + "-from-controller");
  }
}

// The fixtures made and the program started on this computer, and the other computer as far.
bool StartedOnBoth(ScenarioContext& context, ProgramUser& user, bool host) {
  const std::string made = MakeFixtures(host);
  if (!made.empty()) context.Fail(made);
  const bool started = made.empty() && user.Start();
  if (tdft_test::ExchangeWord(context, kFixturesMade) && started) return true;
  context.Fail("no start on both computers");
  return false;
}

// The host's user drops the mixed folder into the controller's work folder, then, once the
// controller's user has pasted it back, copies the controller's folder with Ctrl+C and pastes it
// into a local folder; then each user copies a text and a bitmap for the other's clipboard.
void HostUser(ScenarioContext& context, LinkedComputer&) {
  ScreenWatch watch(context);
  ProgramUser user(context, watch);
  if (!StartedOnBoth(context, user, true)) return;
  if (!user.ShowAndOpenPeerWork()) return;

  auto start = std::chrono::steady_clock::now();
  if (!user.Drop({kSource})) return;
  if (!user.WaitForNames("..;mixed;")) return context.Fail("the dropped folder never listed at the peer");
  context.Result("drop seconds", std::to_string(SecondsSince(start)));
  watch.Show("dropped");
  if (!tdft_test::ExchangeWord(context, kDropped)) return context.Fail("the controller never checked the drop");

  if (!tdft_test::ExchangeWord(context, kPasted)) return context.Fail("the controller never pasted");
  context.Result("pasted", Arrived(DesktopWork() + u"\\mixed"));

  // The Copy command names each folder it offers in the program's debug output.
  const size_t offered = tdftui::TimesSaid(user.Program(), "Folder mixed");
  if (!user.KeyOnRow(u"mixed", "Ctrl+C")) return;
  if (!PollUntil([&] { return tdftui::TimesSaid(user.Program(), "Folder mixed") > offered; }, kStepDeadline) ||
      !OfferOnClipboard())
    return context.Fail("Ctrl+C put no offer on the clipboard");
  start = std::chrono::steady_clock::now();
  if (!tdlink::testing::PasteOfferInto(tdftui::kMainWindowTitle, kPasteTarget))
    return context.Fail("the paste never reached the program");
  const std::u16string back = kPasteTarget + u"\\mixed";
  const bool whole = PollUntil([&] { return tdft_test::CompareTrees(kSource, back).empty(); }, kStepDeadline);
  if (whole) context.Result("copy back seconds", std::to_string(SecondsSince(start)));
  context.Result("copied back", Arrived(back));
  watch.Show("copied-back");
  if (!tdft_test::ExchangeWord(context, kCopiedBack)) return context.Fail("the controller never finished");
  ShareTextAndBitmapBothWays(context, watch, true);
  context.Result("ended", user.End() ? "yes" : "no");
}

// The controller's user checks what the host dropped, then copies it as files in Explorer and
// pastes them with Ctrl+V into the host's work folder; then the clipboard sharing, as on the host.
void ControllerUser(ScenarioContext& context, LinkedComputer&) {
  ScreenWatch watch(context);
  ProgramUser user(context, watch);
  if (!StartedOnBoth(context, user, false)) return;
  if (!tdft_test::ExchangeWord(context, kDropped)) return context.Fail("the host never dropped");
  const std::u16string dropped = DesktopWork() + u"\\mixed";
  context.Result("dropped", Arrived(dropped));

  if (!user.ShowAndOpenPeerWork()) return;
  if (!tdlink::testing::CopyFilesToClipboard({dropped})) return context.Fail("no files copied to the clipboard");
  const auto start = std::chrono::steady_clock::now();
  if (!user.KeyOnRow(u"..", "Ctrl+V")) return;
  if (!user.WaitForNames("..;mixed;")) return context.Fail("the pasted folder never listed at the peer");
  context.Result("paste seconds", std::to_string(SecondsSince(start)));
  watch.Show("pasted");
  if (!tdft_test::ExchangeWord(context, kPasted)) return context.Fail("the host never checked the paste");
  if (!tdft_test::ExchangeWord(context, kCopiedBack)) return context.Fail("the host never copied back");
  watch.Show("host-copied-back");
  ShareTextAndBitmapBothWays(context, watch, false);
  context.Result("ended", user.End() ? "yes" : "no");
}

TD_COMPUTER_SCENARIO(DemoProgramHost) { return tdlink::system_testing::RunLinkSide(context, true, HostUser); }
TD_COMPUTER_SCENARIO(DemoProgramController) {
  return tdlink::system_testing::RunLinkSide(context, false, ControllerUser);
}

// One copy's line: what arrived and how long it took.
bool PrintCopy(const char* what, const std::string& arrived, const std::string& seconds) {
  const bool same = arrived == "same";
  std::printf("  %s: %s", what, same ? "every byte, time and attribute the same" : ("DIFFERENT: " + arrived).c_str());
  if (same && !seconds.empty()) std::printf(" (%.2f s)", std::atof(seconds.c_str()));
  std::printf("\n");
  return same;
}

// One shared item's line: what arrived on the receiver's clipboard from `sender`.
bool PrintShared(const std::string& what, const std::string& sender, std::map<std::string, std::string>& receiver) {
  const std::string arrived = receiver[what + " from " + sender];
  const bool expected =
      what == "text" ? arrived == "yes" : arrived == std::to_string(kBitmapWidth) + "x" + std::to_string(kBitmapHeight);
  std::printf("  a %s copied on %s: %s\n", what.c_str(), sender.c_str(),
              expected ? "on the other's clipboard, every byte the same" : ("NOT ARRIVED: " + arrived).c_str());
  return expected;
}

void PrintScreenshots(const char* side, const std::map<std::string, std::string>& results) {
  if (auto saved = results.find("screenshots"); saved != results.end())
    std::printf("  %s screenshots: %s\n", side, saved->second.c_str());
  if (auto live = results.find("live screen"); live != results.end())
    std::printf("  %s live screen not served: %s\n", side, live->second.c_str());
}

}  // namespace

bool RunProgramCopies(const std::string& hostSettings, const std::string& controllerSettings) {
  LiveViewLaunch viewer({"TDHOST", "TDCTRL"});
  auto outcome = platform::machine::RunTwoComputers({"TDHOST", "DemoProgramHost", hostSettings},
                                                    {"TDCTRL", "DemoProgramController", controllerSettings},
                                                    std::chrono::minutes(15));
  viewer.Stop();
  std::map<std::string, std::string>& host = outcome.first.results;
  std::map<std::string, std::string>& controller = outcome.second.results;
  const tdft_test::TreeLayout layout = tdft_test::MixedLayout();
  std::printf("TdftUI.exe on both computers; the user copies the mixed folder (%zu files, %zu folders):\n",
              layout.files.size(), layout.folders.size());
  bool same = PrintCopy("dropped on the host's window into TDCTRL's desktop", controller["dropped"], host["drop seconds"]);
  same = PrintCopy("Ctrl+V on the controller's window into TDHOST's desktop", host["pasted"],
                   controller["paste seconds"]) && same;
  same = PrintCopy("Ctrl+C on the host's window, pasted into C:\\ui-run\\back", host["copied back"],
                   host["copy back seconds"]) && same;
  std::printf("TdftUI.exe's clipboard sharing, what each user copied on the other computer's clipboard:\n");
  for (const char* what : {"text", "bitmap"}) {
    same = PrintShared(what, "TDHOST", controller) && same;
    same = PrintShared(what, "TDCTRL", host) && same;
  }
  PrintScreenshots("host", host);
  PrintScreenshots("controller", controller);
  if (!viewer.Said().empty()) std::printf("  live viewer: %s\n", viewer.Said().c_str());
  if (!outcome.Passed()) {
    std::fprintf(stderr, "%s", outcome.Describe().c_str());
    return false;
  }
  std::printf("both programs ended: host %s, controller %s; both computers shut down: host %s, controller %s\n",
              host["ended"].c_str(), controller["ended"].c_str(), host["shutdown"].c_str(),
              controller["shutdown"].c_str());
  return same && host["ended"] == "yes" && controller["ended"] == "yes";
}

}  // namespace tdlink::demo
