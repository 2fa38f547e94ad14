// A modal dialog in a program's own process: the scripted user types into it and presses Enter;
// its owner is disabled while it runs and enabled again when it ends with its code.
#include <gtest/gtest.h>

#include "platform/base/debug_log.h"
#include "platform/win32/user32/window.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/scripted_user.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;
using tdlink::testing::BootedComputer;
using tdlink::testing::BuiltProgram;
using tdlink::testing::ScriptedUser;
using tdlink::testing::StartedProgram;

constexpr DWORD kGenerousMilliseconds = 60000;  // a deadline, never a pace

TEST(DialogProcessTest, AProgramsModalDialogTakesTypingAndEndsWithEnter) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{TEST_DIALOG_PROGRAM_FILE, "tddialog.exe"}});
  StartedProgram program(u"\"C:\\Program Files\\TD\\tddialog.exe\"");
  ASSERT_TRUE(program.Started()) << program.StartError();
  ScriptedUser user;
  HWND dialog = user.WaitForWindow(u"Program Dialog");
  ASSERT_NE(dialog, nullptr) << user.LastError();
  HWND host = FindWindowW(nullptr, u"Dialog Host");
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(IsWindowEnabled(host));
  ASSERT_TRUE(user.Type(u"remote")) << user.LastError();
  ASSERT_TRUE(user.WaitForText(u"remote")) << user.LastError();
  ASSERT_TRUE(user.KeyChord("Enter")) << user.LastError();
  EXPECT_EQ(program.ExitCode(kGenerousMilliseconds), 1u) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tddialog: ok remote")) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tddialog: result 1 owner 1")) << DebugLog::Text();
}

}  // namespace
