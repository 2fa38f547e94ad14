// TdftUI.exe as processes of a booted computer: who may run (one instance in link-device mode,
// any number over TCP), which second instances stop the first, the window hidden off the screen
// until a show, the "Disconnect" box for a show before any link, the closed notice that the link
// manager's window gets when the window is closed, and its place in the clipboard-viewer chain.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/debug_log.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/scripted_user.h"
#include "build_tree_path.h"
#include "testkit/tdftui_window.h"

namespace {

using platform::DebugLog;
using tdlink::testing::BootedComputer;
using tdlink::testing::BuiltProgram;
using tdlink::testing::PollUntil;
using tdlink::testing::StartedProgram;
using tdlink::testing::tdftui::kDeadline;
using tdlink::testing::tdftui::kGenerousMilliseconds;
using tdlink::testing::tdftui::kUiShow;

constexpr const char16_t* kTitle = u"KVT-TDFT";

std::u16string CommandLine(const std::u16string& arguments) {
  std::u16string line = u"\"C:\\Program Files\\TD\\TdftUI.exe\"";
  return arguments.empty() ? line : line + u" " + arguments;
}

// The top-level windows titled "KVT-TDFT" of every program.
std::vector<HWND> MainWindows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND hwnd, LPARAM list) -> BOOL {
        WCHAR title[32] = {};
        GetWindowTextW(hwnd, title, 32);
        if (std::u16string(title) == kTitle) reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

class TdftUiProgram : public ::testing::Test {
 protected:
  void SetUp() override { DebugLog::Clear(); }
  void WriteSettings(const std::string& text) {
    std::ofstream(computer_.DriveC() / "Program Files" / "TD" / "tdft.dat") << text;
  }
  // Starts an instance and waits for its window.
  std::unique_ptr<StartedProgram> StartFirst(const std::u16string& arguments, size_t windowsThen) {
    auto program = std::make_unique<StartedProgram>(CommandLine(arguments));
    EXPECT_TRUE(program->Started()) << program->StartError();
    EXPECT_TRUE(PollUntil([&] { return MainWindows().size() == windowsThen; }, kDeadline)) << DebugLog::Text();
    return program;
  }

  BootedComputer computer_{std::vector<BuiltProgram>{{TDFTUI_PROGRAM_FILE, "TdftUI.exe"}}};
};

TEST_F(TdftUiProgram, OneInstanceRunsInLinkDeviceModeAndOnlyAnExactSwitchStopsIt) {
  // No "tdft.dat": link-device mode. A first instance ignores the switch.
  std::unique_ptr<StartedProgram> first = StartFirst(u"Uninstall", 1);
  HWND window = MainWindows().at(0);
  EXPECT_FALSE(IsWindowVisible(window)) << "hidden until the link manager shows it";

  struct Second {
    const char16_t* arguments;
    bool stopsTheFirst;
  };
  const Second seconds[] = {
      {u"Close ", false}, {u"\"Close\"", false}, {u"Uninstall now", false}, {u"", false}, {u"close", true},
      {u"Close", true},   {u"UNINSTALL", true},
  };
  for (const Second& second : seconds) {
    SCOPED_TRACE(std::string(second.arguments, second.arguments + std::char_traits<char16_t>::length(second.arguments)));
    if (first == nullptr) first = StartFirst(u"", 1);
    StartedProgram another(CommandLine(second.arguments));
    ASSERT_TRUE(another.Started());
    EXPECT_NE(another.ExitCode(kGenerousMilliseconds), 0xFFFFFFFFu) << "a second instance always ends";
    if (second.stopsTheFirst) {
      EXPECT_TRUE(another.Said("Uninstall"));
      EXPECT_NE(first->ExitCode(kGenerousMilliseconds), 0xFFFFFFFFu) << "the first instance ended";
      first.reset();
    } else {
      EXPECT_TRUE(another.Said("Another proccess is running!"));
      EXPECT_EQ(first->ExitCode(0), 0xFFFFFFFFu) << "the first instance still runs";
    }
  }
  if (first != nullptr) first->Kill(0);
}

TEST_F(TdftUiProgram, OverTcpSeveralInstancesRunAndASwitchStopsOne) {
  WriteSettings("[Common]\r\nUSB=0\r\n");
  std::vector<std::unique_ptr<StartedProgram>> instances;
  for (size_t i = 1; i <= 3; ++i) instances.push_back(StartFirst(u"", i));
  StartedProgram stopper(CommandLine(u"Close"));
  ASSERT_TRUE(stopper.Started());
  EXPECT_NE(stopper.ExitCode(kGenerousMilliseconds), 0xFFFFFFFFu);
  EXPECT_TRUE(PollUntil([] { return MainWindows().size() == 2; }, kDeadline)) << "one of the three ended";
  for (auto& instance : instances) instance->Kill(0);
}

// The link manager's hidden window as the program finds it, counting its closed notices.
class LinkManagerStandIn {
 public:
  LinkManagerStandIn() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = u"TdftUiTestManager";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, u"Tandor Enumerator", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              wc.hInstance, nullptr);
  }
  ~LinkManagerStandIn() { DestroyWindow(window_); }
  // Takes the notices that arrived; each one's wParam.
  std::vector<WPARAM> Closed() {
    std::vector<WPARAM> notices;
    MSG msg;
    while (PeekMessageW(&msg, window_, kClosed, kClosed, PM_REMOVE)) notices.push_back(msg.wParam);
    return notices;
  }

 private:
  static constexpr UINT kClosed = WM_USER + 10;
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  HWND window_ = nullptr;
};

TEST_F(TdftUiProgram, AShowBeforeAnyLinkSaysDisconnectAndClosingTellsTheLinkManager) {
  LinkManagerStandIn manager;
  std::unique_ptr<StartedProgram> program = StartFirst(u"", 1);
  HWND window = MainWindows().at(0);
  RECT place{};
  // Found by its title while it is being made: hidden and moved off the screen at its end.
  EXPECT_TRUE(PollUntil([&] { return GetWindowRect(window, &place) && place.left == -1000; }, kDeadline))
      << "off the screen";

  // A status text whose lParam is no text of the program's own (another program's junk) is ignored.
  PostMessageW(window, WM_USER + 2, 0, 0x7FFF1230);

  // The link manager's show: the window comes up where it was remembered, off the screen, and a
  // box says there is no link.
  ShowWindow(window, SW_SHOWNORMAL);
  ShowWindow(window, SW_SHOW);
  PostMessageW(window, kUiShow, 1, 0);
  tdlink::testing::ScriptedUser user;
  std::optional<tdlink::testing::MessageBoxView> box = user.WaitForMessageBox(program->ProcessId());
  ASSERT_TRUE(box.has_value()) << user.LastError() << DebugLog::Text();
  EXPECT_EQ(box->text, u"Disconnect");
  ASSERT_TRUE(user.AnswerMessageBox(IDOK, program->ProcessId())) << user.LastError();
  GetWindowRect(window, &place);
  EXPECT_EQ(place.left, -1000);
  EXPECT_EQ(place.top, -1000);

  PostMessageW(window, WM_CLOSE, 0, 0);
  std::vector<WPARAM> closed;
  EXPECT_TRUE(PollUntil(
      [&] {
        for (WPARAM notice : manager.Closed()) closed.push_back(notice);
        return !closed.empty();
      },
      kDeadline));
  EXPECT_EQ(closed, std::vector<WPARAM>{1});
  EXPECT_TRUE(PollUntil([&] { return !IsWindowVisible(window); }, kDeadline)) << "closing only hides it";
  EXPECT_EQ(program->ExitCode(0), 0xFFFFFFFFu) << "the program keeps running";

  // It watches the clipboard while it runs and leaves the viewer chain when it ends.
  EXPECT_EQ(GetClipboardViewer(), window);
  StartedProgram closer(CommandLine(u"Close"));
  EXPECT_NE(closer.ExitCode(kGenerousMilliseconds), 0xFFFFFFFFu);
  EXPECT_NE(program->ExitCode(kGenerousMilliseconds), 0xFFFFFFFFu);
  EXPECT_EQ(GetClipboardViewer(), nullptr);
}

}  // namespace

namespace {

// How many records of the program's debug output so far contain `text`.
size_t Count(const StartedProgram& program, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : program.DebugOutput()) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

constexpr WPARAM kSuspend = 0x0004;
constexpr WPARAM kResumeSuspend = 0x0007;
constexpr WPARAM kResumeAutomatic = 0x0012;
constexpr const char* kCreateLink = "Start Create message";
constexpr const char* kFreeDone = "End free message";

TEST_F(TdftUiProgram, AWakeCreatesTheLinkOnceAndAnEndSessionThatDoesNotEndChangesNothing) {
  std::unique_ptr<StartedProgram> program = StartFirst(u"", 1);
  HWND window = MainWindows().at(0);
  struct Wake {
    const char* what;
    std::vector<WPARAM> resumes;
  };
  const Wake wakes[] = {
      {"unattended: automatic resume alone", {kResumeAutomatic}},
      {"with the user: automatic, then suspend resume", {kResumeAutomatic, kResumeSuspend}},
  };
  size_t creations = 0, frees = 0;
  for (const Wake& wake : wakes) {
    SCOPED_TRACE(wake.what);
    PostMessageW(window, WM_POWERBROADCAST, kSuspend, 0);
    ASSERT_TRUE(PollUntil([&] { return Count(*program, kFreeDone) == frees + 1; }, kDeadline)) << "the suspend frees";
    ++frees;
    for (WPARAM resume : wake.resumes) PostMessageW(window, WM_POWERBROADCAST, resume, 0);
    ASSERT_TRUE(PollUntil([&] { return Count(*program, kCreateLink) >= creations + 1; }, kDeadline));
    ++creations;
    // A later message comes after the wake's: once it is handled, every resume was.
    PostMessageW(window, WM_POWERBROADCAST, kSuspend, 0);
    ASSERT_TRUE(PollUntil([&] { return Count(*program, kFreeDone) == frees + 1; }, kDeadline));
    ++frees;
    EXPECT_EQ(Count(*program, kCreateLink), creations) << "one new link per wake";
    PostMessageW(window, WM_POWERBROADCAST, kResumeAutomatic, 0);
    ASSERT_TRUE(PollUntil([&] { return Count(*program, kCreateLink) == creations + 1; }, kDeadline));
    ++creations;
  }

  // The end of a session that does not end frees nothing; one that ends frees the link.
  const size_t freed = Count(*program, "free() - m_pTdftNotificationSession");
  PostMessageW(window, WM_ENDSESSION, FALSE, 0);
  PostMessageW(window, WM_POWERBROADCAST, kSuspend, 0);  // handled after it: frees once
  ASSERT_TRUE(PollUntil([&] { return Count(*program, kFreeDone) == frees + 1; }, kDeadline));
  EXPECT_EQ(Count(*program, "free() - m_pTdftNotificationSession"), freed + 1) << "only the suspend's";
  program->Kill(0);
}

}  // namespace
