// Copies through TdftUI.exe against the file-transfer library's own copies, both ways over the
// cable, in the same run: a large file and a folder of 2,000 small files. Each computer first
// copies both folders to the peer with the library's single requests on a link of its own
// (testkit/folder_copy.h); then each runs the program and drops the same folders on its window,
// which copies them into the peer's desktop. A program's copy is timed from the drop to its
// progress dialog going, the end of its job. Prints the times, the rates and the ratios
// (aims: the large file at 90 % or more of the library's rate, the small files in at most twice
// the library's time), and checks every copy against its source.
//
// Usage: tdftui_copy_throughput [MiB of the large file, default 1024]
//
// The computers' folders are in memory (when /dev/shm has room for twice what they write, about
// 12 GiB for the default run; on the disk otherwise). On the disk the large file's rate was the
// page cache's: with a profile, the thread that writes the received file, the library's in its
// kernel process or the program's, was on the processor most of the copy, nearly all of it in
// the host's buffered file write (about 2 s of processor a GiB in both), and that write slowed
// as the run's 6 GiB of files (and other sessions' builds) filled the cache and its writeback
// began; the program's copies come last. Runs on 2026-12-18, the large file host to controller /
// controller to host, MiB/s, library / program (ratio), 4 of the 8 cores:
//
// | folders | MiB | load | host to controller | controller to host |
// |---|---|---|---|---|
// | disk | 1024 | 9-13 | 392 / 362 (0.92), 592 / 510 (0.86), 655 / 377 (0.58) | 416 / 369 (0.89), 849 / 316 (0.37), 774 / 433 (0.56) |
// | memory | 1024 | 1.4-1.7 | 940 / 833 (0.89), 954 / 720 (0.75), 944 / 770 (0.82) | 1038 / 857 (0.83), 1014 / 829 (0.82), 1047 / 836 (0.80) |
// | memory, whole run | 1024 | 1.7 | 943 / 774 (0.82) | 1083 / 834 (0.77) |
// | memory | 256 | 0.9-1.1 | 619 / 484 (0.78), 674 / 476 (0.71), 714 / 502 (0.70) | 893 / 572 (0.64), 818 / 518 (0.63), 758 / 537 (0.71) |
//
// In memory the rates are steady and the program's copy takes 0.12-0.18 s longer than the
// library's for 256 MiB and 0.14-0.35 s for 1 GiB, either way: about 0.1 s a job (its request,
// the answer, the sender's start, the progress dialog's coming and going) and about 0.5 ms more a
// 4 MiB chunk (the whole run's small files: 2.10x and 1.92x the library's time). No thread of
// either copy is then busy for more than 45 % of it, so what is left is most likely the chunks'
// round trips, not a processor. A chunk is three device writes on the sending side (its first
// unit with the header, the rest in one write, the padded last unit) and three reads on the
// receiving side, each a write or read, a wait and its result: some 18 calls into the kernel
// processes a chunk from the two programs, against direct calls in the library's copy. Their
// buffers are shared with the kernel (the program's large allocations), so no chunk is copied
// across. Fewer calls a transfer would be a change to the platform's overlapped transfers, not
// made here.
//
// Where a small file's time goes (2,000 files of 1-8 KiB, a timeline of both computers' threads,
// medians in ms over the files whose steps came in this order, about 300 each way, host to
// controller / controller to host, at load 10-20 on the shared 8-core machine, 6 cores for the
// benchmark; "written" is a write's return, after the peer may have the packet). The library's
// own copies run in each computer's kernel process, where every call is direct; the program's
// library makes each event, wait, thread start, file-share check and device write a round trip
// to its kernel process:
//
// | step of one file | program | library |
// |---|---|---|
// | job: the title, the pair's resets, the session made (local file opened) | 0.40 / 0.42 | 0.19 / 0.19 |
// | the request written | 0.57 / 0.78 | 0.25 / 0.29 |
// | the peer's dispatcher has it | 0.43 / 0.42 | 0.14 / 0.21 |
// | the peer creates the file and writes its acceptance | 1.49 / 1.51 | 0.77 / 0.90 |
// | this side's dispatcher has the answer; Invoke wakes | 0.62 / 0.78 | 0.26 / 0.34 |
// | the sender thread starts (after the answer, before this change) | 3.85 / 5.41 | 0.51 / 1.39 |
// | the sender reads the file and writes its one chunk | 2.41 / 2.79 | 1.10 / 1.34 |
// | the peer has the chunk, writes and commits the file | 1.19 / 0.99 | 0.37 / 0.44 |
// | the peer's final answer written; this side's dispatcher has it | 1.03 / 1.19 | 0.31 / 0.53 |
// | the channel handed back, the cancel packet written | 1.21 / 1.03 | 0.29 / 0.28 |
// | the end to the job: posted, the SessionRes loop, the pair's done event | 0.71 / 0.81 | 0.12 / 0.11 |
// | the session released, the next file | 0.28 / 0.31 | 0.01 / 0.01 |
// | a file in all | 19.8 / 21.4 | 7.1 / 8.7 |
//
// Calls into the kernel process a file (host to controller): the job's thread 17.4 (waits 4.8,
// event resets 4, the local file's share checks 3, the session's events and thread handle, the
// debug line), the dispatcher 7.1 (waits, the first answer's event, the end's post, the cancel
// packet), the sender 6.8 (its chunk's writes and their waits), the transport's reader 6.0, the
// SessionRes loop 3.5; the progress dialog's thread 11.9 off the file's path (its tick's
// drawing); the receiving program 23.1. The thread start was the largest step: a program's new
// thread connected to its kernel process before CreateThread returned. The copy-to session now
// starts its sender as soon as the request has gone, so that the start overlaps the answer's
// round trip, and makes its sender's event then too; it resets no event nothing can have set, and
// a channel handed back sets the connection's slot event only while somebody waits for it.
//
// A thread's start is now one call of its creator's own: the kernel makes the new thread's
// connection and its serving thread and hands back the program's end with the handle, the new
// thread's id comes from the threads library at once (no wait for the new thread to run), and
// CreateThread no longer asks for the id again. A program's CreateThread until the handle is back,
// 300 in a row at load 17-19: median 0.28-0.37 ms (90th percentile 0.75-0.96) against 0.8-2.3
// (3.5-7.4) before. Opening an existing file no longer asks the share table for a pending delete
// apart from entering its handle, and a thread's GetMessage asks the station for its hook chain
// only when the process has a hook of that kind for every thread or for that thread (the drop
// hook on the window's thread cost the SessionRes loop a call a message).
//
// Calls into the kernel process counted by thread in each program (8 MiB run, before the hook
// change), a file either way, over the 4,000 files each program sent or took: 36.1 and 35.0 in
// all; the transport's reader 9.4 (reads 3.5, their waits 3.5, the sessions' events 2.5), the
// job's thread 8.8 (17.5 a file sent: waits 4.9, event makes 2 and resets 2, closes 2.7, the
// local file's open and attribute read 2, the request's write, the debug line, the sender's
// start 1), the dispatcher 8.1 (waits 4.0, writes 1.5, the received file's open, close and
// attribute read 1.5, the end's post 0.5), the senders 3.9 (7.7 a file sent: the chunk's writes
// and waits, the file's close), the SessionRes loop 1.7 (of which the hook chain 0.5, now gone),
// the progress dialog's thread 2.2, the window's thread 1.5. What is left is the program's and
// the library's own calls, each one call on Windows too.
//
// Five alternating runs on 2026-12-18 against a build of the tree before the thread-start, open
// and hook changes, 8 MiB in place of the large file, small files in s, library / program
// (ratio), CPU s of the whole run, the load from 8 to 18 (other sessions' builds and tests, and
// this session's own during runs 3 to 5):
//
// | run | load | host to controller | controller to host | CPU |
// |---|---|---|---|---|
// | 1 before | 12.6-10.5 | 9.8 / 27.3 (2.79) | 10.9 / 11.4 (1.04) | 74 |
// | 1 after | 10.5-8.1 | 4.2 / 8.8 (2.09) | 5.7 / 12.6 (2.20) | 55 |
// | 2 before | 8.1-8.0 | 6.0 / 14.4 (2.41) | 5.6 / 17.4 (3.13) | 61 |
// | 2 after | 8.0-11.5 | 5.8 / 30.5 (5.26) | 17.6 / 29.3 (1.67) | 104 |
// | 3 before | 11.5-15.1 | 12.5 / 32.6 (2.61) | 17.8 / 36.1 (2.04) | 114 |
// | 3 after | 15.1-13.6 | 19.3 / 50.9 (2.64) | 26.1 / 39.4 (1.51) | 114 |
// | 4 before | 13.6-16.2 | 12.1 / 38.5 (3.19) | 15.2 / 48.5 (3.18) | 98 |
// | 4 after | 16.2-13.1 | 15.1 / 37.6 (2.50) | 10.1 / 21.2 (2.11) | 85 |
// | 5 before | 13.1-18.3 | 12.6 / 26.1 (2.07) | 13.4 / 51.5 (3.83) | 93 |
// | 5 after | 18.3-14.6 | 20.7 / 49.7 (2.40) | 24.3 / 38.5 (1.59) | 103 |
//
// Median ratios 2.61 and 3.13 before, 2.50 and 1.67 after; CPU 93 s before, 103 after (run 5
// after includes a minute of the benchmark's own polling: its host never saw the large file's
// progress dialog, though the file arrived whole, at load 18 with a build running; not seen in
// the runs after it). A run's own library copies varied 4-26 s, so that the runs show no change
// either way beyond their noise.
//
// Program threads now make their system calls in call slots (a request and its answer in memory
// shared with the kernel's process, a futex word passing the turn, each side looking for it for
// 50 µs before it sleeps), a satisfied wait is answered by the thread that satisfies it, and a
// thread keeps its own id (each GetCurrentThreadId was a host system call, about 150 a file,
// in the library's own copies in the kernel's process too). The smallest call went from about
// 27 µs to 1.3 (bench/system_call_rounds). With them, alternating with the tree before on 4 of
// the 8 cores, load 2.3-3.7, folders in memory, small files in s, library / program (ratio):
//
// | run | host to controller | controller to host | large file, rate ratio |
// |---|---|---|---|
// | 8 MiB before | 5.21 / 9.95 (1.91), 5.49 / 9.91 (1.81), 5.04 / 10.76 (2.13) | 6.29 / 11.04 (1.76), 6.56 / 11.10 (1.69), 6.87 / 11.51 (1.68) | |
// | 8 MiB after | 4.56 / 7.89 (1.73), 4.70 / 8.98 (1.91), 5.60 / 9.39 (1.68) | 4.82 / 9.13 (1.89), 5.78 / 9.43 (1.63), 6.07 / 10.13 (1.67) | |
// | 1 GiB before | 4.84 / 9.59 (1.98), 4.25 / 9.31 (2.19) | 5.84 / 10.31 (1.77), 5.30 / 10.15 (1.91) | 0.89, 0.89 / 0.78, 0.70 |
// | 1 GiB after | 3.90 / 7.25 (1.86), 3.66 / 7.33 (2.00) | 5.14 / 8.01 (1.56), 4.57 / 7.27 (1.59) | 0.84, 0.75 / 0.82, 0.80 |
//
// Medians of the five runs each: the program's small files 7.9 s against 9.9 host to controller
// and 9.1 against 11.0 back (a fifth less), the library's own 4.6 against 5.0 and 5.1 against 6.3
// (the kept thread id): ratios 1.68-2.00 and 1.56-1.89 against 1.81-2.19 and 1.68-1.91. The
// large file does not move (0.75-0.89 of the library's rate either way): what the program's copy
// adds to it is not what its calls cost, which is now a few µs each, a few dozen a chunk. Marks
// in both copies (three 1 GiB runs): the chunk reader's 4 MiB file reads take the same 0.75-0.87
// ms in both, but the sender waits 146-223 µs a chunk for the next one in the program against
// 15-29 in the library's own copy (the set that asks for the next read wakes both the reader and
// the kernel thread that serves its wait, each wake-up of a sleeping processor dear here); its
// three writes of a chunk took 3.6-4.5 ms a chunk against 3.5-4.1, the same within the runs'
// spread; the progress dialog's start, which the job waits for, took 38-64 ms of each job.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/utf16_text.h"
#include "platform/machine/computer_scenario.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/shell32/dropped_files.h"
#include "programs/TdftUI/tests/tdftui_link_fixture.h"
#include "testkit/condition_poll.h"
#include "testkit/file_tree.h"
#include "testkit/folder_copy.h"
#include "testkit/library_thread.h"
#include "testkit/link_computers.h"
#include "testkit/list_view_reader.h"
#include "testkit/two_computer_link.h"

namespace {

using platform::machine::ScenarioContext;
using tdlink::system_testing::LinkedComputer;
using Clock = std::chrono::steady_clock;
using Results = std::map<std::string, std::string>;

constexpr int kSmallFiles = 2000;
constexpr UINT kFileList = 1007;
constexpr auto kCopyDeadline = std::chrono::minutes(15);
constexpr char kLibraryDone = 'l';
constexpr char kProgramDone = 'p';
constexpr const char* kLargeMegabytesEnv = "TDFTUI_COPY_BENCH_MIB";

ULONGLONG LargeBytes() {
  const char* megabytes = std::getenv(kLargeMegabytesEnv);
  return static_cast<ULONGLONG>(megabytes != nullptr ? std::atoi(megabytes) : 1024) << 20;
}

struct Folder {
  const char* key;
  const char16_t* name;
  tdft_test::TreeLayout layout;
};

// The large file alone; 2,000 files of 1 to 8 KiB.
std::vector<Folder> Folders() {
  tdft_test::TreeLayout small;
  for (int i = 0; i < kSmallFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.bin", i);
    small.files.push_back({platform::WidenUtf8(name), 1024 + static_cast<ULONGLONG>(i % 8) * 1021, FILE_ATTRIBUTE_NORMAL});
  }
  return {{"large", u"large", {{}, {{u"large.bin", LargeBytes(), FILE_ATTRIBUTE_NORMAL}}}}, {"small", u"small", small}};
}

std::u16string SourceOf(const Folder& folder) { return u"C:\\bench\\" + std::u16string(folder.name); }

std::u16string DesktopFolder() {
  WCHAR folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_DESKTOPDIRECTORY, TRUE)) return std::u16string();
  return folder;
}

// What both computers write: each its own folders, and the peer's twice (the library's copy and
// the program's).
std::uint64_t WrittenAtMost() {
  std::uint64_t folders = 0;
  for (const Folder& folder : Folders()) folders += tdft_test::TotalBytes(folder.layout);
  return 2 * 3 * folders;
}

std::string Seconds(Clock::time_point start) {
  return std::to_string(std::chrono::duration<double>(Clock::now() - start).count());
}

// Waits, looking every millisecond (a busy look would take the processor from the copy), until
// `condition` holds; false when the deadline passes first.
bool LookUntil(const std::function<bool()>& condition, std::chrono::seconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether the window's file list shows a row `name`.
bool Lists(HWND window, const std::u16string& name) {
  std::optional<tdlink::testing::ListViewContents> seen =
      tdlink::testing::ReadListView(GetDlgItem(window, static_cast<int>(kFileList)));
  if (!seen) return false;
  for (const tdlink::testing::ListViewRow& row : seen->rows)
    if (!row.texts.empty() && row.texts[0] == name) return true;
  return false;
}

// Each side in turn copies both folders to the peer's "C:\lib-<its name>-<folder>" with the
// library's own requests; "library <folder> seconds" for each.
void CopyWithTheLibrary(ScenarioContext& context, LinkedComputer& computer, const std::vector<Folder>& folders) {
  tdft_test::LibraryThread library;
  tdft_test::LinkEventWaiter events;
  ITdftLink* link = tdft_test::StartCableLink(context, computer.host, computer.devicePath, events);
  if (link == nullptr) return;
  if (tdft_test::ReportWhenUp(context, link, events)) {
    for (bool hostsTurn : {true, false}) {
      if (hostsTurn == computer.host) {
        tdft_test::RemoteFiles remote(link, events, std::chrono::seconds(900));
        for (const Folder& folder : folders) {
          const std::u16string target = u"C:\\lib-" + platform::WidenUtf8(context.ComputerName()) + u"-" + folder.name;
          const auto start = Clock::now();
          const tdft_test::FolderCopyOutcome copied = tdft_test::CopyFolderTo(remote, SourceOf(folder), target);
          context.Result(std::string("library ") + folder.key + " seconds", Seconds(start));
          if (!copied.Succeeded()) context.Fail(std::string("library ") + folder.key + ": " + copied.failure);
        }
      }
      if (!tdft_test::ExchangeWord(context, kLibraryDone)) context.Fail("the peer never finished its library copies");
    }
    const tdft_test::LinkSideAction ending =
        computer.host ? tdft_test::LinkSideAction::End(TDFT_SHUTDOWN_SEND_BYE | TDFT_SHUTDOWN_CLOSE)
                      : tdft_test::LinkSideAction::WaitFor(TDFT_EVENT_PEER_CLOSED);
    tdft_test::EndLinkSide(context, link, events, ending);
  }
  tdft_test::ReleaseLink(context, link);
}

// Each side in turn drops both folders on the program's window; "program <folder> seconds" for
// each, and the receiver's comparison of what arrived as "<folder> arrived" ("" when the same).
void CopyWithTheProgram(ScenarioContext& context, const std::vector<Folder>& folders) {
  const std::u16string desktop = DesktopFolder();
  std::unique_ptr<tdlink::testing::StartedProgram> started;
  HWND window = tdftui_link_test::StartWithSkin(context, &started);
  if (window == nullptr) return;
  if (!tdftui_link_test::LinkUpHandled(*started)) return context.Fail("no link-up");
  PostMessageW(window, tdftui_link_test::kUiShow, 1, 0);
  if (!tdlink::testing::PollUntil([&] { return IsWindowVisible(window); }, tdftui_link_test::kDeadline))
    return context.Fail("never shown");
  const bool host = context.ComputerName() == "TDHOST";
  for (bool hostsTurn : {true, false}) {
    for (const Folder& folder : folders) {
      if (hostsTurn != host) continue;
      RECT place{};
      GetWindowRect(window, &place);
      const POINT middle{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
      const auto start = Clock::now();
      const DWORD program = started->ProcessId();
      auto dialogUp = [program] { return tdftui_link_test::CopyProgressDialogOf(program) != nullptr; };
      const bool copied = platform::win32::shell32::DropFilesAt(middle, {SourceOf(folder)}) &&
                          LookUntil(dialogUp, std::chrono::seconds(60)) &&
                          LookUntil([&] { return !dialogUp(); }, kCopyDeadline);
      context.Result(std::string("program ") + folder.key + " seconds", Seconds(start));
      if (!copied) context.Fail(std::string("the program's copy of ") + folder.key + " never ended");
      // The job lets the next one in just after its dialog goes, and then lists the folder again.
      if (!LookUntil([&] { return Lists(window, folder.name); }, std::chrono::seconds(60)))
        context.Fail(std::string("the program never listed ") + folder.key + " after its copy");
    }
    if (!tdft_test::ExchangeWord(context, kProgramDone)) return context.Fail("the peer never finished its drops");
    if (hostsTurn != host) {
      for (const Folder& folder : folders)
        context.Result(std::string(folder.key) + " arrived", tdft_test::CompareTrees(SourceOf(folder), desktop + u"\\" + folder.name));
    }
  }
  if (!tdft_test::ExchangeWord(context, kProgramDone)) return context.Fail("the peer never finished");
  context.Result("ended", tdftui_link_test::EndWithClose(*started) ? "yes" : "no");
}

void CopySide(ScenarioContext& context, LinkedComputer& computer) {
  const std::vector<Folder> folders = Folders();
  CreateDirectoryW(u"C:\\bench", nullptr);
  for (const Folder& folder : folders) {
    const std::string built = tdft_test::BuildTree(SourceOf(folder), folder.layout);
    if (!built.empty()) return context.Fail(built);
  }
  if (!tdft_test::ExchangeWord(context, kLibraryDone)) return context.Fail("the peer never built its folders");
  CopyWithTheLibrary(context, computer, folders);
  CopyWithTheProgram(context, folders);
}

TD_COMPUTER_SCENARIO(TdftUiCopyBenchHost) { return tdlink::system_testing::RunLinkSide(context, true, CopySide); }
TD_COMPUTER_SCENARIO(TdftUiCopyBenchController) {
  return tdlink::system_testing::RunLinkSide(context, false, CopySide);
}

double Figure(Results& results, const std::string& key) { return std::atof(results[key].c_str()); }

void PrintDirection(const char* direction, Results& sender, Results& receiver) {
  for (const Folder& folder : Folders()) {
    const std::string key = folder.key;
    const double library = Figure(sender, "library " + key + " seconds");
    const double program = Figure(sender, "program " + key + " seconds");
    const double megabytes = static_cast<double>(tdft_test::TotalBytes(folder.layout)) / (1 << 20);
    std::printf("%s, %s (%.1f MiB): library %.3f s (%.1f MiB/s), program %.3f s (%.1f MiB/s)\n", direction,
                key.c_str(), megabytes, library, megabytes / library, program, megabytes / program);
    if (key == "large") {
      std::printf("  program's rate / library's: %.3f (aim: 0.9 or more)\n", library / program);
    } else {
      std::printf("  program's time / library's: %.3f (aim: at most 2)\n", program / library);
    }
    const std::string arrived = receiver[key + " arrived"];
    if (!arrived.empty()) std::printf("  the program's copy differs: %s\n", arrived.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int scenarioCode = platform::machine::RunRequestedScenario();
  if (scenarioCode >= 0) return scenarioCode;
  if (argc > 2) {
    std::fprintf(stderr, "usage: tdftui_copy_throughput [MiB of the large file, default 1024]\n");
    return 2;
  }
  // The computers' processes read the size from the environment they inherit.
  if (argc == 2) setenv(kLargeMegabytesEnv, argv[1], 1);
  std::printf("a %llu MiB file and %d small files through TdftUI.exe and through the library, both ways\n",
              static_cast<unsigned long long>(LargeBytes() >> 20), kSmallFiles);
  std::fflush(stdout);
  // In memory: the copies written first would otherwise fill the page cache and leave the later
  // ones waiting for the disk's writeback.
  tdlink::system_testing::ComputersFolder folder(WrittenAtMost());
  // The computers' clocks at real time: the program's own waits (a peer's acceptance within 10 s,
  // its pauses between steps) are then what they are on a real computer.
  tdlink::system_testing::LinkSide host = tdlink::system_testing::HostSide();
  tdlink::system_testing::LinkSide controller = tdlink::system_testing::ControllerSide();
  host.timeScale = controller.timeScale = 1;
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "TdftUiCopyBenchHost", folder.Write("TDHOST", host)},
      {"TDCTRL", "TdftUiCopyBenchController", folder.Write("TDCTRL", controller)},
      std::chrono::minutes(60));
  if (!outcome.Passed()) {
    std::fprintf(stderr, "%s", outcome.Describe().c_str());
    return 1;
  }
  PrintDirection("host to controller", outcome.first.results, outcome.second.results);
  PrintDirection("controller to host", outcome.second.results, outcome.first.results);
  return 0;
}
