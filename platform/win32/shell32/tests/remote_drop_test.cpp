// Files dropped by the scripted user on another program's window: the program's own thread gets
// WM_DROPFILES with an HDROP in its memory holding the files and the point.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/base/debug_log.h"
#include "platform/win32/kernel32/processes.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/shell32/dropped_files.h"
#include "platform/win32/shell32/shell_execute.h"
#include "platform/win32/user32/window_geometry.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"

namespace {

using platform::DebugLog;

TEST(RemoteDrop, AnotherProgramsWindowGetsTheFilesInItsOwnMemory) {
  tdlink::testing::BootedComputer computer(
      std::vector<tdlink::testing::BuiltProgram>{{TEST_DROP_PROGRAM_FILE, "tddrop.exe"}});
  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof start;
  start.fMask = SEE_MASK_NOCLOSEPROCESS;
  start.lpFile = u"C:\\Program Files\\TD\\tddrop.exe";
  start.nShow = 1;
  ASSERT_TRUE(ShellExecuteExW(&start));
  HWND target = tdlink::testing::WaitForWindowByTitle(u"TdDrop Target", std::chrono::minutes(1));
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(tdlink::testing::PollUntil([] { return DebugLog::Contains("tddrop: ready"); }, std::chrono::minutes(1)))
      << DebugLog::Text();

  POINT point{40, 30};
  ClientToScreen(target, &point);
  ASSERT_TRUE(platform::win32::shell32::DropFilesAt(point, {u"C:\\docs\\a.txt", u"C:\\docs\\b dir"}));
  ASSERT_EQ(WaitForSingleObject(start.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(start.hProcess);
  EXPECT_TRUE(DebugLog::Contains("tddrop: dropped 2: C:\\docs\\a.txt|C:\\docs\\b dir at 40,30 client"))
      << DebugLog::Text();
}

}  // namespace
