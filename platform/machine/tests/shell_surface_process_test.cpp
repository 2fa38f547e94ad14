// The shell surface across processes: a program's icon in the notification area, found, added
// again after the taskbar restarts and right-clicked from the test; the message box it opens in its
// own process read and answered from the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/base/debug_log.h"
#include "platform/win32/user32/message_box.h"
#include "platform/win32/user32/window.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/shell_user.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;
using tdlink::testing::BootedComputer;
using tdlink::testing::BuiltProgram;
using tdlink::testing::StartedProgram;

constexpr std::chrono::seconds kDeadline{60};  // a deadline, never a pace
constexpr DWORD kGenerousMilliseconds = 60000;

TEST(ShellSurfaceProcessTest, AProgramsTrayIconAndMessageBoxAreAnsweredFromTheTest) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{TEST_SHELL_PROGRAM_FILE, "tdshell.exe"}});
  StartedProgram program(u"\"C:\\Program Files\\TD\\tdshell.exe\"");
  ASSERT_TRUE(program.Started()) << program.StartError();
  HWND hwnd = tdlink::testing::WaitForWindowByTitle(u"TD Shell", kDeadline);
  ASSERT_NE(hwnd, nullptr);
  // The program adds its icon, then sets its version.
  std::optional<tdlink::testing::NotifyIcon> icon;
  auto iconOfVersion4 = [&] {
    icon = tdlink::testing::WaitForTrayIcon(hwnd, 1, kDeadline);
    return icon && icon->version == NOTIFYICON_VERSION_4;
  };
  ASSERT_TRUE(tdlink::testing::PollUntil(iconOfVersion4, kDeadline)) << DebugLog::Text();
  EXPECT_EQ(icon->tip, u"TD Shell link");
  EXPECT_TRUE(icon->showTip);
  EXPECT_EQ(icon->processId, program.ProcessId());
  EXPECT_TRUE(program.Said("tdshell: work area 0 0 1920 1040")) << DebugLog::Text();

  tdlink::testing::RestartTaskbar();
  ASSERT_TRUE(tdlink::testing::PollUntil(iconOfVersion4, kDeadline)) << DebugLog::Text();

  ASSERT_EQ(tdlink::testing::ActOnTrayIcon(hwnd, 1, tdlink::testing::TrayAction::RightClick), "");
  std::optional<tdlink::testing::MessageBoxView> box =
      tdlink::testing::WaitForMessageBox(kDeadline, program.ProcessId());
  ASSERT_TRUE(box) << DebugLog::Text();
  EXPECT_EQ(box->text, u"Quit the link?");
  EXPECT_EQ(box->caption, u"TD Shell");
  EXPECT_EQ(box->owner, hwnd);
  EXPECT_EQ(box->buttons, (std::vector<std::u16string>{u"&Yes", u"&No"}));
  EXPECT_FALSE(IsWindowEnabled(hwnd));
  EXPECT_TRUE(program.Said("tdshell: icon added again"));
  EXPECT_TRUE(program.Said("tdshell: context menu at " + std::to_string(icon->anchor.x) + " " +
                                std::to_string(icon->anchor.y)))
      << DebugLog::Text();

  ASSERT_EQ(tdlink::testing::PressMessageBoxButton(box->box, std::u16string(u"Yes")), "");
  ASSERT_EQ(program.ExitCode(kGenerousMilliseconds), static_cast<DWORD>(IDYES)) << DebugLog::Text();
  EXPECT_TRUE(program.Said("tdshell: answer 6 enabled")) << DebugLog::Text();
  EXPECT_TRUE(tdlink::testing::TrayIcons().empty());
  EXPECT_TRUE(tdlink::testing::OpenMessageBoxes().empty());
}

}  // namespace
