// TdftUI.exe runs elevated; the link manager that shows it may not. What a program of lower
// integrity sends reaches the main window only for the messages the window lets in, and only the
// main window: the process's other windows let nothing more in.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/debug_log.h"
#include "platform/win32/advapi32/access_tokens_control.h"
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

struct ProcessWindows {
  DWORD processId;
  std::vector<HWND> found;
};

// The top-level windows of the process `processId`.
std::vector<HWND> WindowsOf(DWORD processId) {
  ProcessWindows windows{processId, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM list) -> BOOL {
        auto* windows = reinterpret_cast<ProcessWindows*>(list);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == windows->processId) windows->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows.found;
}

std::u16string HandleTarget(HWND hwnd) {
  char text[32];
  std::snprintf(text, sizeof text, "#%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

class TdftUiMessageFilter : public ::testing::Test {
 protected:
  void SetUp() override { DebugLog::Clear(); }

  // The user's unelevated tdwin.exe, started as a service starts a program in the user's session,
  // posts the show (WM_USER + 7) to `target`; what it said of the post.
  std::string PostAsTheUser(const std::u16string& target) {
    size_t before = DebugLog::Text().size();
    HANDLE system = platform::win32::OpenSystemToken();
    StartedProgram service(u"\"C:\\Program Files\\TD\\tdtoken.exe\" service \"C:\\Program Files\\TD\\tdwin.exe\" post " +
                               target,
                           system);
    CloseHandle(system);
    EXPECT_EQ(service.ExitCode(kGenerousMilliseconds), 0u) << DebugLog::Text();
    std::string said = DebugLog::Text().substr(before);
    for (const char* answer : {"post taken", "post refused 5"}) {
      if (said.find(answer) != std::string::npos) return answer;
    }
    return said;
  }

  BootedComputer computer_{std::vector<BuiltProgram>{{TDFTUI_PROGRAM_FILE, "TdftUI.exe"},
                                                     {TEST_TOKEN_PROGRAM_FILE, "tdtoken.exe"},
                                                     {TEST_WINDOW_PROGRAM_FILE, "tdwin.exe"}}};
};

TEST_F(TdftUiMessageFilter, ALowerProgramsShowReachesTheMainWindowAndNoOtherWindowOfTheProgram) {
  StartedProgram program(u"\"C:\\Program Files\\TD\\TdftUI.exe\"");
  ASSERT_TRUE(program.Started()) << program.StartError();
  HWND main = tdlink::testing::WaitForWindowByTitle(u"KVT-TDFT", kDeadline);
  ASSERT_NE(main, nullptr) << DebugLog::Text();
  // The link-notification thread's hidden window, the program's other top-level window.
  HWND other = nullptr;
  ASSERT_TRUE(PollUntil(
      [&] {
        for (HWND hwnd : WindowsOf(program.ProcessId()))
          if (hwnd != main) other = hwnd;
        return other != nullptr;
      },
      kDeadline));

  EXPECT_EQ(PostAsTheUser(HandleTarget(other)), "post refused 5") << "the opening is the main window's alone";
  EXPECT_EQ(PostAsTheUser(u"KVT-TDFT"), "post taken");
  // Taken and handled: without a link the show answers with the "Disconnect" box.
  tdlink::testing::ScriptedUser user;
  std::optional<tdlink::testing::MessageBoxView> box = user.WaitForMessageBox(program.ProcessId());
  ASSERT_TRUE(box.has_value()) << user.LastError() << DebugLog::Text();
  EXPECT_EQ(box->text, u"Disconnect");
  ASSERT_TRUE(user.AnswerMessageBox(IDOK, program.ProcessId())) << user.LastError();
  program.Kill(0);
}

}  // namespace
