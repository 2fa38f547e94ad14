// A large copy of TdftUI.exe cut off mid-way, then made again. Over the cable, the host
// computer's user drops a large file on the window and the controller computer pulls its end of
// the cable while the file arrives, or the host's user fetches a large file of the peer's ("Copy"
// on its row, then the drop handler's folder handshake) and the controller pulls the cable while
// it sends; over TCP, the same fetch loses the peer's program, killed while it sends. Each loss
// takes the progress dialog down and hides the window, and leaves no partial file on either
// computer; once the cable is back in, or the peer's program runs again, the same copy completes
// with every byte, time and attribute, and over the cable its progress dialog shows the user the
// file, the bar, the time and Cancel.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/machine/cable_plug.h"
#include "platform/machine/screenshot.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/shell32/dropped_files.h"
#include "programs/TdftUI/tests/tdftui_link_fixture.h"
#include "testkit/condition_poll.h"
#include "testkit/file_tree.h"
#include "testkit/image_compare.h"
#include "testkit/link_computers.h"
#include "testkit/list_view_reader.h"
#include "testkit/scripted_user.h"
#include "testkit/two_computer_link.h"
#include "tdftui_window_probe.h"

namespace {

using namespace tdftui_link_test;
using tdlink::testing::FindRowNamed;
using tdlink::testing::FirstColumnNames;
using tdftui_test::ForgetPeerName;
using tdftui_test::kTcpPort;
using tdftui_test::SomeoneListensOn;
using tdftui_test::WriteTcpSettings;
using tdftui_test::ShownWhenLinked;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::testing::ListViewContents;
using tdlink::testing::ListViewRow;
using tdlink::testing::PollUntil;
using tdlink::testing::ReadListView;
using tdftui_link_test::kFileList;
using tdftui_link_test::kFixtureMade;
using tdftui_link_test::kDone;

constexpr UINT kCopyDataReady = WM_USER + 3;  // the drop handler's "the folder is named"
// Large enough that the copy is still running when the loss comes: the loss follows the first
// bytes seen at the receiver at once, and the rest takes far longer to move. An idle machine moves
// 256 MiB over TCP before the peer's kill, so the copies are of 1 GiB; the sanitizer build moves
// every byte several times slower, and 256 MiB are as sure a cut there.
#if defined(__SANITIZE_ADDRESS__)
#define TDFTUI_PULL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TDFTUI_PULL_SANITIZED 1
#endif
#endif
#ifdef TDFTUI_PULL_SANITIZED
constexpr ULONGLONG kLargeBytes = 256ull << 20;
// One bulk write of the sanitizer build on a loaded machine, its disk busy with the large files,
// may take more than a second: the library gives a write 20 s of the computer's time, which the
// usual twentyfold clock makes one real second, and a link lost to that is no fault of the
// program's. The computers' clock runs slower here.
constexpr double kPullTimeScale = 4;
#else
constexpr ULONGLONG kLargeBytes = 1ull << 30;
constexpr double kPullTimeScale = tdlink::system_testing::kTimeScale;
#endif
// At most three copies of the large file are on the two computers at once: the source, the
// receiver's file to compare with, and the copy.
constexpr ULONGLONG kWrittenAtMost = 3 * kLargeBytes;
constexpr const char16_t* kLargeName = u"large.bin";
constexpr const char16_t* kSource = u"C:\\pull";      // the large file, where the copy starts
constexpr const char16_t* kExpected = u"C:\\expect";  // the same file built again, to compare
constexpr const char16_t* kFetched = u"C:\\fetched";  // the folder the handshake names
constexpr char kStarted = 'c';
constexpr char kLost = 'l';
constexpr char kBack = 'b';
constexpr char kCopied = 'a';

tdlink::system_testing::LinkSide AtPullClock(tdlink::system_testing::LinkSide side) {
  side.timeScale = kPullTimeScale;
  return side;
}

tdft_test::TreeLayout OneLargeFile(ULONGLONG bytes) {
  return tdft_test::TreeLayout{{}, {{kLargeName, bytes, FILE_ATTRIBUTE_READONLY}}};
}

// The names in `folder`, each followed by ';'.
std::string NamesIn(const std::u16string& folder) {
  std::string names;
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::u16string name = entry.cFileName;
    if (name != u"." && name != u"..") names += platform::NarrowUtf16(name) + ";";
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}

ULONGLONG SizeOf(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The copy's file has begun to arrive at `path`; what it held when first seen, as a result.
std::string SeenArriving(const std::u16string& path, ULONGLONG whole) {
  ULONGLONG size = 0;
  if (!PollUntil([&] { return (size = SizeOf(path)) > 0; }, kDeadline)) return "never";
  return size < whole ? "part" : "whole";
}

// The file has arrived once the copy gave it its attributes, the last thing a copy does.
bool ArrivedWhole(const std::u16string& path) {
  return PollUntil(
      [&] {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
      },
      std::chrono::seconds(240));
}

// The window's file list once it shows `names`.
std::optional<ListViewContents> WaitForNames(HWND window, const std::string& names) {
  std::optional<ListViewContents> seen;
  HWND list = GetDlgItem(window, static_cast<int>(kFileList));
  const bool shown = PollUntil(
      [&] {
        seen = ReadListView(list);
        return seen.has_value() && FirstColumnNames(*seen) == names;
      },
      kDeadline);
  return shown ? seen : std::nullopt;
}

HWND ShowWindowOf(HWND window) {
  PostMessageW(window, kUiShow, 1, 0);
  return PollUntil([&] { return IsWindowVisible(window); }, kDeadline) ? window : nullptr;
}

bool DropOnWindow(HWND window, const std::u16string& path) {
  RECT place{};
  GetWindowRect(window, &place);
  return platform::win32::shell32::DropFilesAt({(place.left + place.right) / 2, (place.top + place.bottom) / 2}, {path});
}

// As a user fetches a file of the peer into a local folder: "Copy" of its row's menu, and, once the
// program has offered the row, the drop handler naming the folder (WM_COPYDATA) and saying so.
bool FetchRow(const StartedProgram& program, HWND window, const ListViewContents& listed, const std::u16string& name,
              const std::u16string& folder, std::string* failure) {
  tdlink::testing::ScriptedUser user;
  const std::string offered = "File\t" + platform::NarrowUtf16(name);
  const size_t offersBefore = TimesSaid(program, offered);
  for (const ListViewRow& row : listed.rows) {
    if (row.texts.empty() || row.texts[0] != name) continue;
    if (!user.RightClick(row.Centre()) || !user.ChooseMenuItem(u"Copy", program.ProcessId())) {
      *failure = "no Copy on the row: " + user.LastError();
      return false;
    }
    if (!PollUntil([&] { return TimesSaid(program, offered) > offersBefore; }, kDeadline)) {
      *failure = "the row was never offered";
      return false;
    }
    COPYDATASTRUCT data{0, static_cast<DWORD>((folder.size() + 1) * sizeof(char16_t)), const_cast<char16_t*>(folder.c_str())};
    SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return PostMessageW(window, kCopyDataReady, 0, 0) != FALSE;
  }
  *failure = "no row " + platform::NarrowUtf16(name);
  return false;
}

// What the program's debug output calls the cut copy's end: the link's loss, no user's Cancel.
std::string EndOfTheCopySaid(const StartedProgram& program) {
  const bool lossSaid =
      PollUntil([&] { return tdftui_test::CountSaid(program, "ended by the link's loss") > 0; }, kDeadline);
  const bool abortSaid = tdftui_test::CountSaid(program, "Abort By User") > 0;
  if (lossSaid) return abortSaid ? "both" : "the link's loss";
  return abortSaid ? "Abort By User" : "nothing";
}

// The rows and the path bar the window shows, "empty" when it shows neither.
std::string ViewShown(HWND window) {
  std::optional<ListViewContents> listed = ReadListView(GetDlgItem(window, static_cast<int>(kFileList)));
  const std::string rows = listed ? FirstColumnNames(*listed) : "no list";
  const std::string path = TextOf(window, kPathBar);
  return rows.empty() && path.empty() ? "empty" : rows + " in " + path;
}

// After a loss during the copy: the progress dialog gone, the window hidden, and the lost link's
// folder gone from the view, so that what it shows once the link is back is the new link's.
void RecordTheLoss(ScenarioContext& context, const StartedProgram& program, HWND window) {
  // Gone with its window: the cut job has ended, and the copy made again is not "another job".
  context.Result("dialog after the loss",
                 PollUntil([&] { return CopyProgressDialogOf(program.ProcessId(), true) == nullptr; }, kDeadline) ? "gone"
                                                                                                               : "up");
  context.Result("window after the loss", PollUntil([&] { return !IsWindowVisible(window); }, kDeadline) ? "hidden" : "shown");
  context.Result("end of the copy said", EndOfTheCopySaid(program));
  std::string view;
  PollUntil([&] { return (view = ViewShown(window)) == "empty"; }, kDeadline);
  context.Result("view after the loss", view);
}

// The copy-progress dialog's bar and texts.
constexpr int kCopyingProgress = 1017;
constexpr int kCopyingFile = 1018;
constexpr int kCopyingElapsed = 1019;

std::string ProgressDialogText(HWND window, int id) {
  WCHAR text[3 * MAX_PATH] = {};
  GetDlgItemTextW(window, id, text, 3 * MAX_PATH);
  return Utf8(text);
}

// The control's rectangle on the screen, empty when it does not lie wholly inside `dialog`'s.
RECT PlaceInsideDialog(HWND dialog, int id) {
  RECT outer{}, inner{};
  GetWindowRect(dialog, &outer);
  GetWindowRect(GetDlgItem(dialog, id), &inner);
  const bool inside = inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                      inner.bottom <= outer.bottom && inner.right > inner.left && inner.bottom > inner.top;
  return inside ? inner : RECT{};
}

bool IsEmptyPlace(const RECT& place) { return place.right <= place.left || place.bottom <= place.top; }

// Whether any pixel of `place` differs from the dialog's panel: something is drawn there.
bool DrawnOverPanel(const platform::machine::ScreenImage& screen, const RECT& place) {
  const uint32_t panel = tdlink::testing::tdftui::kDialogPanel & 0xFFFFFF;
  for (LONG y = place.top; y < place.bottom; ++y) {
    for (LONG x = place.left; x < place.right; ++x) {
      if ((screen.At(x, y) & 0xFFFFFF) != panel) return true;
    }
  }
  return false;
}

// A look at the dialog as its user saw it: the place of each control on the screen (empty unless
// it is visible and lies inside the dialog), and the screen taken while the dialog was up.
struct DialogLook {
  std::map<int, RECT> places;
  platform::machine::ScreenImage screen;
};

// False when the dialog was no longer up once the screen was taken.
bool TakeLook(HWND dialog, DialogLook* look) {
  for (int id : {kCopyingProgress, kCopyingFile, kCopyingElapsed, IDCANCEL})
    look->places[id] = IsWindowVisible(GetDlgItem(dialog, id)) ? PlaceInsideDialog(dialog, id) : RECT{};
  look->screen = platform::machine::CaptureScreen();
  return IsWindowVisible(dialog) != FALSE;
}

// The control `id` as the look shows it: "drawn" when something is drawn over the panel there.
std::string ShownInside(const DialogLook& look, int id) {
  const RECT& place = look.places.at(id);
  if (IsEmptyPlace(place)) return "not shown inside the dialog";
  return DrawnOverPanel(look.screen, place) ? "drawn" : "not drawn";
}

// The bar as the look shows it: the fill at its left differs from the track at its right end, and
// neither is the panel under the bar.
std::string BarSeen(const DialogLook& look) {
  const RECT& bar = look.places.at(kCopyingProgress);
  if (IsEmptyPlace(bar)) return "not shown inside the dialog";
  const LONG middle = (bar.top + bar.bottom) / 2;
  const RECT fillEnd{bar.left + 3, middle, bar.left + 4, middle + 1}, trackEnd{bar.right - 3, middle, bar.right - 2, middle + 1};
  if (!DrawnOverPanel(look.screen, fillEnd) || !DrawnOverPanel(look.screen, trackEnd)) return "not drawn";
  const uint32_t filled = look.screen.At(fillEnd.left, middle) & 0xFFFFFF;
  const uint32_t track = look.screen.At(trackEnd.left, middle) & 0xFFFFFF;
  return filled != track ? "filled, then its track" : "one colour " + Hex(filled);
}

// What a user reads off the copy-progress dialog `dialog` once a tick has shown the copy's first
// bytes, as results named "<as> ...": its file text ("file"), its elapsed time ("time": "counting"
// when it reads "Elapsed time: <s>.<tenth> second"), and what the screen shows inside the dialog
// ("bar": "filled, then its track"; "file text", "time text" and "Cancel": "drawn"). The screen
// is saved as "<as>.png" for viewing.
void RecordProgressDialog(ScenarioContext& context, HWND dialog, const std::string& as) {
  if (dialog == nullptr) return context.Result(as + " bar", "the dialog went before it was seen");
  HWND bar = GetDlgItem(dialog, kCopyingProgress);
  // The first tick with the session's counts shows 2 or more; a copy cut short takes the dialog.
  PollUntil([&] { return !IsWindowVisible(dialog) || SendMessageW(bar, PBM_GETPOS, 0, 0) >= 2; }, kDeadline);
  context.Result(as + " file", ProgressDialogText(dialog, kCopyingFile));
  const std::string elapsed = ProgressDialogText(dialog, kCopyingElapsed);
  context.Result(as + " time",
                 std::regex_match(elapsed, std::regex("Elapsed time: [0-9]+\\.[0-9] second")) ? "counting" : elapsed);
  DialogLook look;
  if (!TakeLook(dialog, &look)) return context.Result(as + " bar", "the dialog went before it was seen");
  context.Result(as + " bar", BarSeen(look));
  context.Result(as + " file text", ShownInside(look, kCopyingFile));
  context.Result(as + " time text", ShownInside(look, kCopyingElapsed));
  context.Result(as + " Cancel", ShownInside(look, IDCANCEL));
  tdlink::testing::SaveForViewing(look.screen, (as + ".png").c_str());
}

// ---- over the cable ----

void DroppingSide(ScenarioContext& context, LinkedComputer&) {
  const std::string built = tdft_test::BuildTree(kSource, OneLargeFile(kLargeBytes));
  if (!built.empty()) return context.Fail(built);
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  StartedProgram& program = *started;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the peer never made its fixture");
  if (!LinkUpHandled(program) || ShowWindowOf(window) == nullptr) return context.Fail("never shown");
  if (!WaitForNames(window, "..;")) return context.Fail("the peer's desktop never showed");

  ForgetPeerName(window);  // only the link that comes back names the peer again
  const std::u16string source = std::u16string(kSource) + u"\\" + kLargeName;
  context.Result("dropped", DropOnWindow(window, source) ? "yes" : "no");
  const bool up = PollUntil([&] { return CopyProgressDialogOf(program.ProcessId()) != nullptr; }, kDeadline);
  context.Result("dialog during the copy", up ? "up" : "never");
  if (!tdft_test::ExchangeWord(context, kStarted)) return context.Fail("the peer never saw the copy");
  if (!tdft_test::ExchangeWord(context, kLost)) return context.Fail("the peer never pulled the cable");
  RecordTheLoss(context, program, window);
  context.Result("source after the loss", NamesIn(kSource));

  if (!tdft_test::ExchangeWord(context, kBack)) return context.Fail("the peer never plugged the cable back");
  context.Result("shown after the plug-back", ShownWhenLinked(program, window, "TDCTRL", 2) ? "yes" : "no");
  // The program's own listing of the peer's desktop: nothing of the cut copy is left there.
  context.Result("listed after the plug-back", WaitForNames(window, "..;") ? "empty" : "not empty");
  context.Result("dropped again", DropOnWindow(window, source) ? "yes" : "no");
  const bool upAgain = PollUntil([&] { return CopyProgressDialogOf(program.ProcessId()) != nullptr; }, kDeadline);
  context.Result("dialog during the copy made again", upAgain ? "up" : "never");
  // Looked at during the copy that runs to its end, so that the look delays no loss.
  if (upAgain) RecordProgressDialog(context, CopyProgressDialogOf(program.ProcessId()), "progress dialog");
  context.Result("path bar", TextOf(window, kPathBar));
  if (!tdft_test::ExchangeWord(context, kCopied)) return context.Fail("the peer never checked the copy");
  // What the program said of both copies, for a copy made again that never arrived.
  context.Result("said", tdftui_test::AllSaid(program));
  context.Result("dialog after the copy",
                 PollUntil([&] { return CopyProgressDialogOf(program.ProcessId()) == nullptr; }, kDeadline) ? "gone" : "up");
  if (!tdft_test::ExchangeWord(context, kDone)) return context.Fail("the peer never finished");
  context.Result("ended", EndWithClose(program) ? "yes" : "no");
}

void PullingSide(ScenarioContext& context, LinkedComputer&) {
  const std::u16string desktop = DesktopFolder();
  const std::string built = tdft_test::BuildTree(kExpected, OneLargeFile(kLargeBytes));
  if (desktop.empty() || !built.empty()) return context.Fail("no fixture made: " + built);
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  StartedProgram& program = *started;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the copying side never came");
  if (!LinkUpHandled(program)) return context.Fail("no link-up");
  ForgetPeerName(window);
  if (!tdft_test::ExchangeWord(context, kStarted)) return context.Fail("the copying side never dropped");
  const std::u16string arriving = desktop + u"\\" + kLargeName;
  context.Result("seen before the pull", SeenArriving(arriving, kLargeBytes));
  context.Result("pulled", platform::machine::PullOutTheCable() ? "yes" : "no");
  context.Result("desktop after the pull", PollUntil([&] { return NamesIn(desktop).empty(); }, kDeadline)
                                               ? "empty"
                                               : NamesIn(desktop));
  if (!tdft_test::ExchangeWord(context, kLost)) return context.Fail("the copying side never saw the loss");

  context.Result("plugged back", platform::machine::PlugTheCableBack() ? "yes" : "no");
  const bool relinked = PollUntil([&] { return tdftui_test::PeerNameOf(window) == "TDHOST"; }, kDeadline) &&
                        LinkUpHandled(program, 2);
  context.Result("linked after the plug-back", relinked ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kBack)) return context.Fail("the copying side never came back");
  context.Result("arrived", ArrivedWhole(arriving) ? tdft_test::CompareTrees(kExpected, desktop) : "not whole");
  if (!tdft_test::ExchangeWord(context, kCopied)) return context.Fail("the copying side never heard");
  if (!tdft_test::ExchangeWord(context, kDone)) return context.Fail("the copying side never finished");
  context.Result("ended", EndWithClose(program) ? "yes" : "no");
}

TD_COMPUTER_SCENARIO(TdftUiHostDropsLarge) { return RunLinkSide(context, true, DroppingSide); }
TD_COMPUTER_SCENARIO(TdftUiControllerPullsTheCable) { return RunLinkSide(context, false, PullingSide); }

// ---- a fetch over the cable, and over TCP ----

// The fetching user's part once the window shows the peer: the fetch, the loss the peer makes
// while the file arrives, and the same fetch once the link is back, its progress dialog looked at
// when `looksAtTheDialog`.
void FetchCutAndFetchAgain(ScenarioContext& context, StartedProgram& program, HWND window, bool looksAtTheDialog) {
  const std::u16string fetched = std::u16string(kFetched) + u"\\" + kLargeName;
  auto fetch = [&](const std::string& when) {
    std::optional<ListViewContents> listed = WaitForNames(window, "..;large.bin;");
    std::string failure;
    if (listed && FetchRow(program, window, *listed, kLargeName, kFetched, &failure)) return true;
    context.Fail("no fetch " + when + ": " + (listed ? failure : "the peer's desktop never showed") +
                 "; the program said: " + tdftui_test::AllSaid(program));
    return false;
  };

  if (!fetch("before the loss")) return;
  const bool up = PollUntil([&] { return CopyProgressDialogOf(program.ProcessId()) != nullptr; }, kDeadline);
  context.Result("dialog during the copy", up ? "up" : "never");
  const std::string seen = SeenArriving(fetched, kLargeBytes);
  context.Result("seen before the loss", seen == "never" ? seen + "; the program said: " + tdftui_test::AllSaid(program) : seen);
  ForgetPeerName(window);  // only the next link names the peer again
  if (!tdft_test::ExchangeWord(context, kStarted)) return context.Fail("the peer never heard of the copy");
  if (!tdft_test::ExchangeWord(context, kLost)) return context.Fail("the peer never cut the link");
  RecordTheLoss(context, program, window);
  context.Result("target after the loss",
                 PollUntil([] { return NamesIn(kFetched).empty(); }, kDeadline) ? "empty" : NamesIn(kFetched));

  if (!tdft_test::ExchangeWord(context, kBack)) return context.Fail("the peer's link never came back");
  context.Result("shown after the link came back", ShownWhenLinked(program, window, "TDCTRL", 2) ? "yes" : "no");
  if (!fetch("after the link came back")) return;
  // Looked at during the fetch that runs to its end, so that the look delays no loss.
  if (looksAtTheDialog && PollUntil([&] { return CopyProgressDialogOf(program.ProcessId()) != nullptr; }, kDeadline))
    RecordProgressDialog(context, CopyProgressDialogOf(program.ProcessId()), "progress dialog");
  context.Result("path bar", TextOf(window, kPathBar));
  // With what the program said of both fetches, for a fetch made again that never arrived.
  context.Result("arrived", ArrivedWhole(fetched) ? tdft_test::CompareTrees(kExpected, kFetched)
                                                  : "not whole: " + std::to_string(SizeOf(fetched)) +
                                                        " bytes; the program said: " + tdftui_test::AllSaid(program));
  context.Result("dialog after the copy",
                 PollUntil([&] { return CopyProgressDialogOf(program.ProcessId()) == nullptr; }, kDeadline) ? "gone" : "up");
  if (!tdft_test::ExchangeWord(context, kCopied)) return context.Fail("the peer never heard");
  if (!tdft_test::ExchangeWord(context, kDone)) return context.Fail("the peer never finished");
  context.Result("ended", EndWithClose(program) ? "yes" : "no");
}

// The file the fetching side compares with, and the empty folder its fetches go to.
bool MakeFetchFixture(ScenarioContext& context) {
  const std::string built = tdft_test::BuildTree(kExpected, OneLargeFile(kLargeBytes));
  if (built.empty() && CreateDirectoryW(kFetched, nullptr)) return true;
  context.Fail("no fixture made: " + built);
  return false;
}

// The peer's desktop holds the large file alone.
bool PutLargeOnDesktop(ScenarioContext& context, const std::u16string& desktop) {
  const std::u16string source = std::u16string(kSource) + u"\\" + kLargeName;
  const std::string built = tdft_test::BuildTree(kSource, OneLargeFile(kLargeBytes));
  if (!desktop.empty() && built.empty() && MoveFileW(source.c_str(), (desktop + u"\\" + kLargeName).c_str())) return true;
  context.Fail("no fixture made: " + built);
  return false;
}

void FetchingOverTheCableSide(ScenarioContext& context, LinkedComputer&) {
  if (!MakeFetchFixture(context)) return;
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the peer never made its fixture");
  if (!LinkUpHandled(*started) || ShowWindowOf(window) == nullptr) return context.Fail("never shown");
  FetchCutAndFetchAgain(context, *started, window, true);
}

// The peer of the fetch over the cable: it pulls its end while the file goes, then plugs it back.
void PullingWhileSendingSide(ScenarioContext& context, LinkedComputer&) {
  const std::u16string desktop = DesktopFolder();
  if (!PutLargeOnDesktop(context, desktop)) return;
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the fetching side never came");
  if (!LinkUpHandled(*started)) return context.Fail("no link-up");
  ForgetPeerName(window);
  if (!tdft_test::ExchangeWord(context, kStarted)) return context.Fail("the fetching side never fetched");
  context.Result("pulled", platform::machine::PullOutTheCable() ? "yes" : "no");
  context.Result("desktop after the pull", NamesIn(desktop));
  if (!tdft_test::ExchangeWord(context, kLost)) return context.Fail("the fetching side never saw the loss");

  context.Result("plugged back", platform::machine::PlugTheCableBack() ? "yes" : "no");
  const bool relinked = PollUntil([&] { return tdftui_test::PeerNameOf(window) == "TDHOST"; }, kDeadline) &&
                        LinkUpHandled(*started, 2);
  context.Result("linked after the plug-back", relinked ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kBack)) return context.Fail("the fetching side never came back");
  if (!tdft_test::ExchangeWord(context, kCopied)) return context.Fail("the fetching side never fetched again");
  context.Result("said", tdftui_test::AllSaid(*started));
  if (!tdft_test::ExchangeWord(context, kDone)) return context.Fail("the fetching side never finished");
  context.Result("desktop after the copy", NamesIn(desktop));
  context.Result("ended", EndWithClose(*started) ? "yes" : "no");
}

TD_COMPUTER_SCENARIO(TdftUiHostFetchesLarge) { return RunLinkSide(context, true, FetchingOverTheCableSide); }
TD_COMPUTER_SCENARIO(TdftUiControllerPullsWhileSending) { return RunLinkSide(context, false, PullingWhileSendingSide); }

// ---- over TCP ----

void FetchingSide(ScenarioContext& context, LinkedComputer&) {
  if (!MakeFetchFixture(context)) return;
  if (!WriteTcpSettings(true)) return context.Fail("no tdft.dat written");
  // The program's port is fixed: a listener of another run on this machine would take its peers.
  if (!PollUntil([] { return !SomeoneListensOn(kTcpPort); }, kDeadline)) return context.Fail("the port is held");
  std::unique_ptr<StartedProgram> started;
  HWND window = StartWithSkin(context, &started);
  if (window == nullptr) return;
  StartedProgram& program = *started;
  if (!PollUntil([] { return SomeoneListensOn(kTcpPort); }, kDeadline)) return context.Fail("the program never listened");
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the peer never made its fixture");
  if (!ShownWhenLinked(program, window, "TDCTRL", 1))
    return context.Fail("never shown; the program said: " + tdftui_test::AllSaid(program));
  // A fetch over TCP may be over before its dialog's first tick: only the cable's is looked at.
  FetchCutAndFetchAgain(context, program, window, false);
}

// The peer's program started, linked with the listener: its window, or null with the failure said.
HWND StartLinkedOverTcp(ScenarioContext& context, std::unique_ptr<StartedProgram>* program) {
  if (!PollUntil([] { return SomeoneListensOn(kTcpPort); }, kDeadline)) {
    context.Fail("nobody listens");
    return nullptr;
  }
  HWND window = StartWithSkin(context, program);
  if (window == nullptr) return nullptr;
  if (!PollUntil([&] { return tdftui_test::PeerNameOf(window) == "TDHOST"; }, kDeadline) || !LinkUpHandled(**program)) {
    context.Fail("no link with the listener; the program said: " + tdftui_test::AllSaid(**program));
    return nullptr;
  }
  return window;
}

void KilledSide(ScenarioContext& context, LinkedComputer&) {
  const std::u16string desktop = DesktopFolder();
  if (!PutLargeOnDesktop(context, desktop)) return;
  if (!WriteTcpSettings(false)) return context.Fail("no tdft.dat written");
  if (!tdft_test::ExchangeWord(context, kFixtureMade)) return context.Fail("the fetching side never came");
  std::unique_ptr<StartedProgram> started;
  if (StartLinkedOverTcp(context, &started) == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kStarted)) return context.Fail("the fetching side never fetched");
  context.Result("killed", started->Kill(9) && started->ExitCode(kGenerousMilliseconds) == 9 ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kLost)) return context.Fail("the fetching side never saw the loss");
  context.Result("desktop after the kill", NamesIn(desktop));

  started.reset();
  if (StartLinkedOverTcp(context, &started) == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kBack)) return context.Fail("the fetching side never came back");
  if (!tdft_test::ExchangeWord(context, kCopied)) return context.Fail("the fetching side never fetched again");
  if (!tdft_test::ExchangeWord(context, kDone)) return context.Fail("the fetching side never finished");
  context.Result("ended", EndWithClose(*started) ? "yes" : "no");
}

TD_COMPUTER_SCENARIO(TdftUiTcpHostFetchesLarge) { return RunLinkSide(context, true, FetchingSide); }
TD_COMPUTER_SCENARIO(TdftUiTcpControllerIsKilled) { return RunLinkSide(context, false, KilledSide); }

// The progress dialog as its user saw it while `file` was copied: the file's text, the time
// counting, and the bar, both texts and Cancel drawn inside the dialog.
void ExpectProgressDialogShown(std::map<std::string, std::string>& side, const std::string& file) {
  EXPECT_EQ(side["progress dialog file"], file);
  const std::pair<const char*, const char*> seen[] = {{"progress dialog time", "counting"},
                                                      {"progress dialog bar", "filled, then its track"},
                                                      {"progress dialog file text", "drawn"},
                                                      {"progress dialog time text", "drawn"},
                                                      {"progress dialog Cancel", "drawn"}};
  for (const auto& [what, expected] : seen) EXPECT_EQ(side[what], expected) << what;
}

}  // namespace

TEST(TdftUiCopyPull, ACablePulledDuringALargeCopyLeavesNoPartFileAndTheCopyMadeAgainArrivesWhole) {
  tdlink::system_testing::ComputersFolder folder(kWrittenAtMost);
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "TdftUiHostDropsLarge", folder.Write("TDHOST", AtPullClock(tdlink::system_testing::HostSide()))},
      {"TDCTRL", "TdftUiControllerPullsTheCable", folder.Write("TDCTRL", AtPullClock(tdlink::system_testing::ControllerSide()))},
      std::chrono::seconds(280));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::map<std::string, std::string>& host = outcome.first.results;
  std::map<std::string, std::string>& controller = outcome.second.results;
  EXPECT_EQ(host["dropped"], "yes");
  EXPECT_EQ(host["dialog during the copy"], "up");
  EXPECT_EQ(controller["seen before the pull"], "part") << "the cable went while the file was on its way";
  EXPECT_EQ(controller["pulled"], "yes");
  EXPECT_EQ(host["dialog after the loss"], "gone");
  EXPECT_EQ(host["window after the loss"], "hidden");
  EXPECT_EQ(host["end of the copy said"], "the link's loss");
  EXPECT_EQ(host["view after the loss"], "empty");
  EXPECT_EQ(controller["desktop after the pull"], "empty") << "no partial file at the receiver";
  EXPECT_EQ(host["source after the loss"], "large.bin;");
  EXPECT_EQ(controller["plugged back"], "yes");
  EXPECT_EQ(controller["linked after the plug-back"], "yes");
  EXPECT_EQ(host["shown after the plug-back"], "yes");
  EXPECT_EQ(host["listed after the plug-back"], "empty");
  EXPECT_EQ(host["dropped again"], "yes");
  EXPECT_EQ(host["dialog during the copy made again"], "up");
  ExpectProgressDialogShown(host, "Copy [C:\\pull\\large.bin] To Remote [" + host["path bar"] + "large.bin]");
  EXPECT_EQ(controller["arrived"], "") << "bytes, times and attributes as sent\nthe copying side said: " << host["said"];
  EXPECT_EQ(host["dialog after the copy"], "gone");
  for (auto* results : {&host, &controller}) {
    EXPECT_EQ((*results)["ended"], "yes");
    EXPECT_EQ((*results)["shutdown"], "clean");
  }
}

TEST(TdftUiCopyPull, ACablePulledDuringALargeFetchLeavesNoPartFileAndTheFetchMadeAgainArrivesWhole) {
  tdlink::system_testing::ComputersFolder folder(kWrittenAtMost);
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "TdftUiHostFetchesLarge", folder.Write("TDHOST", AtPullClock(tdlink::system_testing::HostSide()))},
      {"TDCTRL", "TdftUiControllerPullsWhileSending", folder.Write("TDCTRL", AtPullClock(tdlink::system_testing::ControllerSide()))},
      std::chrono::seconds(280));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::map<std::string, std::string>& host = outcome.first.results;
  std::map<std::string, std::string>& controller = outcome.second.results;
  EXPECT_EQ(host["dialog during the copy"], "up");
  ExpectProgressDialogShown(host, "Copy Reomte [" + host["path bar"] + "large.bin] to Local [C:\\fetched\\large.bin]");
  EXPECT_EQ(host["seen before the loss"], "part") << "the cable went while the file was on its way";
  EXPECT_EQ(controller["pulled"], "yes");
  EXPECT_EQ(host["dialog after the loss"], "gone");
  EXPECT_EQ(host["window after the loss"], "hidden");
  EXPECT_EQ(host["end of the copy said"], "the link's loss");
  EXPECT_EQ(host["view after the loss"], "empty");
  EXPECT_EQ(host["target after the loss"], "empty") << "no partial file at the receiver";
  EXPECT_EQ(controller["desktop after the pull"], "large.bin;") << "the sender keeps its file, and nothing else";
  EXPECT_EQ(controller["plugged back"], "yes");
  EXPECT_EQ(controller["linked after the plug-back"], "yes");
  EXPECT_EQ(host["shown after the link came back"], "yes");
  EXPECT_EQ(host["arrived"], "") << "bytes, times and attributes as sent\nthe sending side said: " << controller["said"];
  EXPECT_EQ(host["dialog after the copy"], "gone");
  EXPECT_EQ(controller["desktop after the copy"], "large.bin;");
  for (auto* results : {&host, &controller}) {
    EXPECT_EQ((*results)["ended"], "yes");
    EXPECT_EQ((*results)["shutdown"], "clean");
  }
}

TEST(TdftUiTcpCopyPull, APeerKilledDuringALargeFetchLeavesNoPartFileAndTheFetchMadeAgainArrivesWhole) {
  tdlink::system_testing::ComputersFolder folder(kWrittenAtMost);
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "TdftUiTcpHostFetchesLarge", folder.Write("TDHOST", AtPullClock(tdlink::system_testing::HostSide()))},
      {"TDCTRL", "TdftUiTcpControllerIsKilled", folder.Write("TDCTRL", AtPullClock(tdlink::system_testing::ControllerSide()))},
      std::chrono::seconds(280));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::map<std::string, std::string>& host = outcome.first.results;
  std::map<std::string, std::string>& controller = outcome.second.results;
  EXPECT_EQ(host["dialog during the copy"], "up");
  EXPECT_EQ(host["seen before the loss"], "part") << "the peer went while the file was on its way";
  EXPECT_EQ(controller["killed"], "yes");
  EXPECT_EQ(host["dialog after the loss"], "gone");
  EXPECT_EQ(host["window after the loss"], "hidden");
  EXPECT_EQ(host["end of the copy said"], "the link's loss");
  EXPECT_EQ(host["view after the loss"], "empty");
  EXPECT_EQ(host["target after the loss"], "empty") << "no partial file at the receiver";
  EXPECT_EQ(controller["desktop after the kill"], "large.bin;");
  EXPECT_EQ(host["shown after the link came back"], "yes");
  EXPECT_EQ(host["arrived"], "") << "bytes, times and attributes as sent";
  EXPECT_EQ(host["dialog after the copy"], "gone");
  EXPECT_EQ(host["ended"], "yes");
  EXPECT_EQ(controller["ended"], "yes");
  for (auto* results : {&host, &controller}) EXPECT_EQ((*results)["shutdown"], "clean");
}
