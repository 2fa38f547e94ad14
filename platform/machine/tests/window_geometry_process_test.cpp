// Window geometry across the programs of a computer: one program moves another's window, whose
// procedure hears of it in its own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/base/debug_log.h"
#include "platform/win32/user32/window.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;
using tdlink::testing::BootedComputer;
using tdlink::testing::BuiltProgram;
using tdlink::testing::StartedProgram;

constexpr DWORD kGenerousMilliseconds = 60000;  // a deadline, never a pace

TEST(WindowGeometryProcessTest, AProgramMovesAnotherProgramsWindow) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{TEST_GEOMETRY_PROGRAM_FILE, "tdgeo.exe"}});
  const std::u16string program = u"\"C:\\Program Files\\TD\\tdgeo.exe\" ";
  StartedProgram owner(program + u"own \"Geometry Owner\"");
  ASSERT_TRUE(owner.Started()) << owner.StartError();
  ASSERT_NE(tdlink::testing::WaitForWindowByTitle(u"Geometry Owner", std::chrono::seconds(60)), nullptr);

  StartedProgram mover(program + u"move \"Geometry Owner\"");
  ASSERT_EQ(mover.ExitCode(kGenerousMilliseconds), 0u) << DebugLog::Text();
  // An overlapped window's frame: 8 at the sides and the bottom, 31 at the top.
  EXPECT_TRUE(DebugLog::Contains("tdgeo: window 100 120 500 420 client 384 261")) << DebugLog::Text();
  ASSERT_EQ(owner.ExitCode(kGenerousMilliseconds), 0u) << "the mover's WM_CLOSE ends it";
  // Said by the owner's own process, with its own process id.
  EXPECT_TRUE(owner.Said("tdgeo: process " + std::to_string(owner.ProcessId()) +
                              " saw WM_WINDOWPOSCHANGED 100 120 400 300"))
      << DebugLog::Text();
  EXPECT_FALSE(mover.Said("saw WM_WINDOWPOSCHANGED"));
}

}  // namespace
