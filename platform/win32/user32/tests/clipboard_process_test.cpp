// The clipboard between programs: a program in a process of its own (tdclip.exe, see
// test_clipboard_program.cpp) holds it open, so the test's program can neither open nor set it;
// once it closes, the test reads its registered format and has it render text late, in its own
// process, through WM_RENDERFORMAT.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/base/debug_log.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/global_memory.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/user32/clipboard.h"
#include "platform/win32/user32/window_messages.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;
using tdlink::testing::BootedComputer;
using tdlink::testing::BuiltProgram;
using tdlink::testing::StartedProgram;

constexpr std::chrono::seconds kDeadline{60};  // a deadline, never a pace
constexpr DWORD kGenerousMilliseconds = 60000;

std::string BytesOf(HANDLE block) {
  if (block == nullptr) return "<none>";
  const char* bytes = static_cast<const char*>(GlobalLock(block));
  std::string text(bytes, GlobalSize(block));
  GlobalUnlock(block);
  return text;
}

TEST(ClipboardProcessTest, AProgramHoldingTheClipboardOpenKeepsOthersOutThenRendersForThem) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{TEST_CLIPBOARD_PROGRAM_FILE, "tdclip.exe"}});
  StartedProgram program(u"\"C:\\Program Files\\TD\\tdclip.exe\"");
  ASSERT_TRUE(program.Started()) << program.StartError();
  HWND hwnd = tdlink::testing::WaitForWindowByTitle(u"TD Clip", kDeadline);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return program.Said("tdclip: holding in process"); }, kDeadline))
      << DebugLog::Text();
  EXPECT_TRUE(program.Said("tdclip: holding in process " + std::to_string(program.ProcessId())));

  EXPECT_EQ(GetOpenClipboardWindow(), hwnd);
  EXPECT_EQ(GetClipboardOwner(), hwnd);
  EXPECT_FALSE(OpenClipboard(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(EmptyClipboard());
  HGLOBAL mine = GlobalAlloc(GMEM_MOVEABLE, 4);
  EXPECT_EQ(SetClipboardData(CF_TEXT, mine), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  GlobalFree(mine);

  ASSERT_TRUE(PostMessageW(hwnd, WM_APP, 0, 0));
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return program.Said("tdclip: closed"); }, kDeadline))
      << DebugLog::Text();
  ASSERT_TRUE(OpenClipboard(nullptr)) << GetLastError();
  EXPECT_EQ(BytesOf(GetClipboardData(RegisterClipboardFormatW(u"td clip format"))), "from tdclip");
  EXPECT_EQ(BytesOf(GetClipboardData(CF_TEXT)), std::string("rendered in tdclip") + '\0');
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(program.Said("tdclip: rendered 13")) << DebugLog::Text();
  EXPECT_FALSE(program.Said("without success"));

  ASSERT_TRUE(PostMessageW(hwnd, WM_CLOSE, 0, 0));
  EXPECT_EQ(program.ExitCode(kGenerousMilliseconds), 0u) << DebugLog::Text();
  EXPECT_EQ(GetClipboardOwner(), nullptr);
}

}  // namespace
