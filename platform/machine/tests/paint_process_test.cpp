// Painting across the programs of a computer: one program invalidates part of another's window,
// and the window's own process paints that part.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/base/debug_log.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;
using tdlink::testing::BootedComputer;
using tdlink::testing::BuiltProgram;
using tdlink::testing::StartedProgram;

constexpr DWORD kGenerousMilliseconds = 60000;  // a deadline, never a pace

TEST(PaintProcessTest, AProgramInvalidatesAnotherProgramsWindowWhichPaintsThatRectangle) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{TEST_PAINT_PROGRAM_FILE, "tdpaint.exe"}});
  const std::u16string program = u"\"C:\\Program Files\\TD\\tdpaint.exe\" ";
  StartedProgram owner(program + u"own \"Paint Owner\"");
  ASSERT_TRUE(owner.Started()) << owner.StartError();
  // Renamed once its first painting (of the whole window, at its show) is done.
  ASSERT_NE(tdlink::testing::WaitForWindowByTitle(u"Paint Owner ready", std::chrono::seconds(60)), nullptr)
      << DebugLog::Text();

  StartedProgram invalidator(program + u"invalidate \"Paint Owner ready\"");
  ASSERT_EQ(invalidator.ExitCode(kGenerousMilliseconds), 0u) << DebugLog::Text();
  ASSERT_EQ(owner.ExitCode(kGenerousMilliseconds), 0u) << "it ends when it has painted the rectangle";
  EXPECT_TRUE(owner.Said("tdpaint: process " + std::to_string(owner.ProcessId()) + " painted 11 12 33 44 erase 1"))
      << DebugLog::Text();
  EXPECT_FALSE(invalidator.Said("painted"));
}

}  // namespace
