// A folder of 10,000 files on the controller computer's desktop listed from the host computer
// over the cable: first by the file-transfer library's own listing sessions (request to session
// end), then by TdftUI.exe into its window, shown as its user has it (the desktop command to the
// rows shown and sorted: the window's thread answers the list's row count only once it has
// handled the listing; the rows' order is checked after each round, outside its time). Both serve
// from the same folder in the same run; prints each one's median and the ratio. With
// TDLINK_SCREENSHOT_DIR set, the screen with the listed folder is saved there as
// remote_folder_listing.png.
//
// Last figures (GCC, machine load 10-14 on 8 cores, three runs of five rounds taking turns with a
// build without the two changes named here): the window 0.34-0.69 s against the library's
// 0.17-0.34 s, 1.7-2.4x. Before a send to a window of the calling thread called its procedure at
// once and the thread asked for its ids once, the window took 5.5-6.0 s (27-34x).
//
// Usage: remote_folder_listing [rounds, default 5]
#include <windows.h>
#include <commctrl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tdft_listing.h"
#include "platform/base/utf16_text.h"
#include "platform/machine/computer_scenario.h"
#include "platform/machine/screen_image.h"
#include "platform/machine/screenshot.h"
#include "platform/machine/two_computer_harness.h"
#include "programs/TdftUI/tests/tdftui_link_fixture.h"
#include "testkit/condition_poll.h"
#include "testkit/library_thread.h"
#include "testkit/link_computers.h"
#include "testkit/list_view_reader.h"
#include "testkit/two_computer_link.h"

namespace {

using platform::machine::ScenarioContext;
using tdlink::system_testing::LinkedComputer;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10000;
constexpr UINT kFileList = 1007;
constexpr UINT kDesktopCommand = 32790;
constexpr UINT kDriveListCommand = 32791;
constexpr char kFolderMade = 'f';
constexpr char kLibraryListed = 'n';
constexpr char kLibraryDone = 'l';
constexpr char kWindowDone = 'w';
// A deadline, never a pace: 10,000 rows into the window take minutes on a loaded machine.
constexpr auto kPerListing = std::chrono::minutes(10);

int Rounds() {
  const char* rounds = std::getenv("TD_BENCH_ROUNDS");
  return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 5;
}

std::u16string Desktop() {
  WCHAR folder[MAX_PATH] = {};
  return SHGetSpecialFolderPathW(nullptr, folder, CSIDL_DESKTOPDIRECTORY, TRUE) ? folder : u"";
}

double Milliseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

std::string Joined(const std::vector<double>& values) {
  std::string joined;
  for (double value : values) joined += (joined.empty() ? "" : " ") + std::to_string(value);
  return joined;
}

// The library's own listing of the peer's desktop, round after round, on a link of this process.
void ListWithTheLibrary(ScenarioContext& context, LinkedComputer& computer) {
  tdft_test::LibraryThread library;
  tdft_test::LinkEventWaiter events;
  ITdftLink* link = tdft_test::StartCableLink(context, true, computer.devicePath, events);
  if (link == nullptr) return;
  ITdftConnection* connection = nullptr;
  std::vector<double> times;
  if (tdft_test::ReportWhenUp(context, link, events) &&
      link->GetConnection(&connection, TDFT_CONNECTION_MASTER) == S_OK && connection != nullptr) {
    auto* master = static_cast<ITdftMasterConnection*>(connection);
    for (int round = 0; round < Rounds(); ++round) {
      ITdftSession* session = nullptr;
      if (master->CreateEnumSession(&session, Desktop().c_str()) != S_OK) break;
      const size_t mark = events.Mark();
      const Clock::time_point start = Clock::now();
      const bool invoked = session->Invoke() == S_OK;
      const bool done = invoked && events.WaitForObjectOrLinkEnd(TDFT_EVENT_SESSION_DONE, session, mark, kPerListing) ==
                                       TDFT_EVENT_SESSION_DONE;
      const Clock::time_point end = Clock::now();
      const auto* list = static_cast<const TDFT_ENUM_LIST_HEAD*>(session->GetResponseData());
      const bool whole = done && session->GetRpCode() == 0 && list != nullptr && list->EntryCount == kFiles;
      session->Release();
      if (!whole) {
        context.Fail("the library's listing " + std::to_string(round) + " did not come whole");
        break;
      }
      times.push_back(Milliseconds(end - start));
    }
    master->Release();
  }
  context.Result("library ms", Joined(times));
  if (!tdft_test::ExchangeWord(context, kLibraryListed)) context.Fail("the peer never heard the listings end");
  tdft_test::EndLinkSide(context, link, events,
                         tdft_test::LinkSideAction::End(TDFT_SHUTDOWN_SEND_BYE | TDFT_SHUTDOWN_CLOSE));
  tdft_test::ReleaseLink(context, link);
}

LRESULT RowCount(HWND list) { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); }

// The rows are "..", then the files by name; the first one out of place when they are not.
std::string RowsOutOfOrder(HWND list) {
  const std::optional<tdlink::testing::ListViewContents> contents = tdlink::testing::ReadListView(list);
  if (!contents) return "the list did not answer";
  if (contents->rows.size() != static_cast<size_t>(kFiles) + 1) return std::to_string(contents->rows.size()) + " rows";
  for (size_t row = 0; row < contents->rows.size(); ++row) {
    char expected[32] = "..";
    if (row > 0) std::snprintf(expected, sizeof expected, "file%05zu.txt", row - 1);
    const std::vector<std::u16string>& texts = contents->rows[row].texts;
    std::string shown;
    if (!texts.empty()) platform::Utf16ToUtf8(texts[0], shown);
    if (shown != expected) return "row " + std::to_string(row) + " is \"" + shown + "\", not \"" + expected + "\"";
  }
  return "";
}

// The screen with the listed folder, for a person to look at.
void SaveScreen(ScenarioContext& context) {
  const char* folder = std::getenv("TDLINK_SCREENSHOT_DIR");
  std::string error;
  if (folder != nullptr &&
      !platform::machine::WritePng(platform::machine::CaptureScreen(),
                                   std::filesystem::path(folder) / "remote_folder_listing.png", &error))
    context.Result("screenshot", error);
}

// The window shown as its user has it once link-up is handled, and its file list; null with the
// failure said.
HWND ShownFileList(ScenarioContext& context, HWND window, const tdlink::testing::StartedProgram& program) {
  if (!tdftui_link_test::LinkUpHandled(program)) {
    context.Fail("no link-up");
    return nullptr;
  }
  PostMessageW(window, tdftui_link_test::kUiShow, 1, 0);
  if (!tdlink::testing::PollUntil([&] { return IsWindowVisible(window) != FALSE; }, tdftui_link_test::kDeadline)) {
    context.Fail("the window was never shown");
    return nullptr;
  }
  // The window's controls are there by now, not yet when its window first is.
  HWND list = GetDlgItem(window, static_cast<int>(kFileList));
  if (list == nullptr) context.Fail("no file list");
  return list;
}

// The window's rounds once it has listed the desktop after link-up: each from the desktop
// command (after the drive list) to the rows handled.
std::vector<double> TimeTheWindow(ScenarioContext& context, HWND window, HWND list) {
  auto rowsShown = [&] { return tdlink::testing::PollUntil([&] { return RowCount(list) == kFiles + 1; }, kPerListing); };
  std::vector<double> times;
  if (!rowsShown()) {
    context.Fail("the desktop was never listed: " + std::to_string(RowCount(list)) + " rows");
    return times;
  }
  SaveScreen(context);
  for (int round = 0; round < Rounds(); ++round) {
    PostMessageW(window, WM_COMMAND, kDriveListCommand, 0);
    if (!tdlink::testing::PollUntil([&] { return RowCount(list) < kFiles; }, kPerListing)) break;
    const Clock::time_point start = Clock::now();
    PostMessageW(window, WM_COMMAND, kDesktopCommand, 0);
    if (!rowsShown()) {
      context.Fail("the window's listing " + std::to_string(round) + " did not come whole");
      break;
    }
    times.push_back(Milliseconds(Clock::now() - start));
    const std::string misplaced = RowsOutOfOrder(list);
    if (!misplaced.empty()) {
      context.Fail("the window's listing " + std::to_string(round) + " is not sorted: " + misplaced);
      break;
    }
  }
  return times;
}

// The window's listing of the same desktop, shown as its user has it.
void ListIntoTheWindow(ScenarioContext& context) {
  std::unique_ptr<tdlink::testing::StartedProgram> program;
  HWND window = tdftui_link_test::StartWithSkin(context, &program);
  if (window == nullptr) return;
  std::vector<double> times;
  if (HWND list = ShownFileList(context, window, *program)) times = TimeTheWindow(context, window, list);
  context.Result("window ms", Joined(times));
  // The program ends before the peer hears of it: with the folder's rows to free it takes longer
  // than a computer is given to end once its peer has.
  if (!tdftui_link_test::EndWithClose(*program)) context.Fail("the program did not end");
  if (!tdft_test::ExchangeWord(context, kWindowDone)) context.Fail("the peer never heard the end");
}

void BrowsingSide(ScenarioContext& context, LinkedComputer& computer) {
  // The peer's link starts only once its folder is made: a link started before would give up
  // waiting for it.
  if (!tdft_test::ExchangeWord(context, kFolderMade)) return context.Fail("the peer never made its folder");
  ListWithTheLibrary(context, computer);
  if (!tdft_test::ExchangeWord(context, kLibraryDone)) return context.Fail("the peer never came back");
  ListIntoTheWindow(context);
}

// The peer: the folder, served by the library's link of this process, then by its TdftUI.exe.
void BrowsedSide(ScenarioContext& context, LinkedComputer& computer) {
  const std::u16string desktop = Desktop() + u"\\";
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%05d.txt", i);
    if (!tdftui_link_test::WriteFileText(desktop + std::u16string(name, name + std::char_traits<char>::length(name)), "x"))
      return context.Fail("no folder made");
  }
  if (!tdft_test::ExchangeWord(context, kFolderMade)) return context.Fail("the browsing side never came");
  {
    tdft_test::LibraryThread library;
    tdft_test::LinkEventWaiter events;
    ITdftLink* link = tdft_test::StartCableLink(context, false, computer.devicePath, events);
    if (link == nullptr) return;
    // Serves until the browsing side has listed, then hears it close.
    if (tdft_test::ReportWhenUp(context, link, events) && tdft_test::ExchangeWord(context, kLibraryListed))
      tdft_test::EndLinkSide(context, link, events, tdft_test::LinkSideAction::WaitFor(TDFT_EVENT_PEER_CLOSED));
    tdft_test::ReleaseLink(context, link);
  }
  if (!tdft_test::ExchangeWord(context, kLibraryDone)) return context.Fail("the browsing side never came back");
  std::unique_ptr<tdlink::testing::StartedProgram> program;
  if (tdftui_link_test::StartWithSkin(context, &program) == nullptr) return;
  if (!tdft_test::ExchangeWord(context, kWindowDone)) return context.Fail("the browsing side never ended");
  tdftui_link_test::EndWithClose(*program);
}

TD_COMPUTER_SCENARIO(FolderListingBenchHost) {
  return tdlink::system_testing::RunLinkSide(context, true, BrowsingSide);
}
TD_COMPUTER_SCENARIO(FolderListingBenchController) {
  return tdlink::system_testing::RunLinkSide(context, false, BrowsedSide);
}

std::vector<double> Figures(const std::string& text) {
  std::vector<double> figures;
  const char* at = text.c_str();
  char* end = nullptr;
  for (double value = std::strtod(at, &end); end != at; value = std::strtod(at, &end)) {
    figures.push_back(value);
    at = end;
  }
  return figures;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int scenarioCode = platform::machine::RunRequestedScenario();
  if (scenarioCode >= 0) return scenarioCode;
  if (argc > 2) {
    std::fprintf(stderr, "usage: remote_folder_listing [rounds]\n");
    return 2;
  }
  if (argc == 2) setenv("TD_BENCH_ROUNDS", argv[1], 1);
  std::printf("a folder of %d files on the peer's desktop over the cable, %d rounds each\n", kFiles, Rounds());
  std::fflush(stdout);
  tdlink::system_testing::ComputersFolder folder;
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "FolderListingBenchHost", folder.Write("TDHOST", tdlink::system_testing::HostSide())},
      {"TDCTRL", "FolderListingBenchController", folder.Write("TDCTRL", tdlink::system_testing::ControllerSide())},
      std::chrono::minutes(30));
  const std::vector<double> library = Figures(outcome.first.results["library ms"]);
  const std::vector<double> window = Figures(outcome.first.results["window ms"]);
  if (!outcome.Passed() || library.empty() || window.empty()) {
    std::fprintf(stderr, "%s", outcome.Describe().c_str());
    return 1;
  }
  std::printf("the library's listing session (request to its end)  median %9.1f ms  (%s)\n", Median(library),
              outcome.first.results["library ms"].c_str());
  std::printf("TdftUI's window (desktop command to rows sorted)    median %9.1f ms  (%s)\n", Median(window),
              outcome.first.results["window ms"].c_str());
  std::printf("the window takes %.2fx the library's time (aim: within 3x)\n", Median(window) / Median(library));
  return 0;
}
