// Input across the programs of a computer: the scripted user's clicks and typing reach a
// program's window in its own process, and another program's SendInput types into the focus
// window of the program in the foreground, which that program cannot take away.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/debug_log.h"
#include "platform/win32/user32/input_injection.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_messages.h"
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

TEST(InputProcessTest, TypingAndClicksReachAProgramAndSendInputTypesIntoTheFocusWindow) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{TEST_INPUT_PROGRAM_FILE, "tdinput.exe"}});
  const std::u16string program = u"\"C:\\Program Files\\TD\\tdinput.exe\" ";
  StartedProgram target(program + u"own \"Input Target\"");
  ASSERT_TRUE(target.Started()) << target.StartError();
  ScriptedUser user;
  HWND hwnd = user.WaitForWindow(u"Input Target");
  ASSERT_NE(hwnd, nullptr) << user.LastError();

  ASSERT_TRUE(user.DoubleClick(u"Input Target")) << user.LastError();
  // The centre of (200, 200)-(600, 500), in the client area below the 31-pixel caption.
  EXPECT_TRUE(DebugLog::Contains("tdinput: double click 192 119")) << DebugLog::Text();
  ASSERT_TRUE(user.Type(u"ok")) << user.LastError();
  ASSERT_TRUE(user.WaitForText(u"typed:ok")) << user.LastError();

  StartedProgram sender(program + u"send Hi!");
  ASSERT_EQ(sender.ExitCode(kGenerousMilliseconds), 0u) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdinput: foreground 0")) << "the target has the foreground and the last input";
  std::vector<platform::win32::user32::FlashRequest> flashes = platform::win32::user32::FlashRequests();
  EXPECT_TRUE(std::any_of(flashes.begin(), flashes.end(),
                          [&](const auto& f) { return f.processId == sender.ProcessId(); }));
  ASSERT_TRUE(user.WaitForText(u"entered:okHi!")) << user.LastError();
  EXPECT_TRUE(DebugLog::Contains("tdinput: typed okHi!")) << DebugLog::Text();
  EXPECT_EQ(GetForegroundWindow(), hwnd);

  ASSERT_TRUE(PostMessageW(hwnd, WM_CLOSE, 0, 0));
  EXPECT_EQ(target.ExitCode(kGenerousMilliseconds), 0u);
}

// One program's low-level keyboard hook swallows a key before the focus window of another program
// sees it; once the hook's thread has ended, the key comes through again.
TEST(InputProcessTest, AnotherProgramsKeyboardHookSwallowsAKeyUntilItsThreadEnds) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{TEST_INPUT_PROGRAM_FILE, "tdinput.exe"}});
  const std::u16string program = u"\"C:\\Program Files\\TD\\tdinput.exe\" ";
  StartedProgram target(program + u"own \"Typing Target\"");
  ASSERT_TRUE(target.Started()) << target.StartError();
  ScriptedUser user;
  ASSERT_TRUE(user.Click(u"Typing Target")) << user.LastError();
  StartedProgram hooker(program + u"hook x");
  ASSERT_TRUE(hooker.Started()) << hooker.StartError();
  HWND keeper = user.WaitForWindow(u"Hook Keeper");
  ASSERT_NE(keeper, nullptr) << user.LastError();
  ASSERT_TRUE(DebugLog::Contains("tdinput: hooked")) << DebugLog::Text();

  ASSERT_TRUE(user.Type(u"axb")) << user.LastError();
  ASSERT_TRUE(user.WaitForText(u"typed:ab")) << user.LastError();

  ASSERT_TRUE(PostMessageW(keeper, WM_APP, 0, 0));
  ASSERT_TRUE(user.WaitForText(u"Unhooked")) << user.LastError();
  ASSERT_TRUE(user.Type(u"x")) << user.LastError();
  ASSERT_TRUE(user.WaitForText(u"typed:abx")) << user.LastError();

  ASSERT_TRUE(PostMessageW(keeper, WM_CLOSE, 0, 0));
  EXPECT_EQ(hooker.ExitCode(kGenerousMilliseconds), 0u);
  ASSERT_TRUE(PostMessageW(user.WaitForWindow(u"typed:abx"), WM_CLOSE, 0, 0));
  EXPECT_EQ(target.ExitCode(kGenerousMilliseconds), 0u);
}

// A program's null pointer where a call writes its answer fails the call; the kernel's process
// (here the test's) goes on.
TEST(InputProcessTest, TheStationRefusesNullAnswerPointersFromAProgram) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{TEST_INPUT_PROGRAM_FILE, "tdinput.exe"}});
  StartedProgram nulls(u"\"C:\\Program Files\\TD\\tdinput.exe\" nulls");
  ASSERT_EQ(nulls.ExitCode(kGenerousMilliseconds), 0u) << DebugLog::Text();
  EXPECT_TRUE(DebugLog::Contains("tdinput: refused 9 of 9")) << DebugLog::Text();
}

}  // namespace
