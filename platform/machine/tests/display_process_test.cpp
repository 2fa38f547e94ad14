// The display functions across processes: two programs on a computer with two monitors read the
// same arrangement through their system calls, one of them duplicates and extends the monitors,
// and both programs' windows are told each time.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/base/debug_log.h"
#include "platform/win32/user32/display_model.h"
#include "platform/win32/user32/tests/display_test_setup.h"
#include "platform/win32/user32/window_messages.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;
using platform::win32::user32::DisplayModel;
using tdlink::testing::BootedComputer;
using tdlink::testing::BuiltProgram;
using tdlink::testing::PollUntil;
using tdlink::testing::StartedProgram;

constexpr std::chrono::seconds kDeadline{60};  // a deadline, never a pace

TEST(DisplayProcessTest, EveryProgramsWindowsHearOfADuplicateAndAnExtendAnotherProgramMakes) {
  DebugLog::Clear();
  BootedComputer computer(std::vector<BuiltProgram>{{TEST_DISPLAY_PROGRAM_FILE, "tddisplay.exe"}});
  DisplayModel::OfComputer().Reset(display_test::TwoMonitors());

  StartedProgram listener(u"\"C:\\Program Files\\TD\\tddisplay.exe\" A");
  ASSERT_TRUE(listener.Started()) << listener.StartError();
  ASSERT_TRUE(PollUntil([&] { return listener.Said("tddisplay A: ready"); }, kDeadline)) << DebugLog::Text();
  EXPECT_TRUE(listener.Said("tddisplay A: paths 2 modes 4 monitors 2")) << DebugLog::Text();
  EXPECT_TRUE(listener.Said("tddisplay A: device \\\\.\\DISPLAY1 flags 5 at 0 1920x1080"));
  EXPECT_TRUE(listener.Said("tddisplay A: device \\\\.\\DISPLAY2 flags 1 at 1920 1280x1024"));

  StartedProgram switcher(u"\"C:\\Program Files\\TD\\tddisplay.exe\" B switch");
  ASSERT_TRUE(switcher.Started()) << switcher.StartError();
  ASSERT_TRUE(PollUntil([&] { return switcher.Said("tddisplay B: missing mode -2"); }, kDeadline)) << DebugLog::Text();
  EXPECT_TRUE(switcher.Said("tddisplay B: clone 0"));
  EXPECT_TRUE(switcher.Said("tddisplay B: extend 0"));
  for (const char* who : {"A", "B"}) {
    const std::string prefix = std::string("tddisplay ") + who + ": display change 32 ";
    EXPECT_TRUE(PollUntil([&] { return DebugLog::Contains(prefix + "1280x1024"); }, kDeadline))
        << who << "\n" << DebugLog::Text();
    EXPECT_TRUE(PollUntil([&] { return DebugLog::Contains(prefix + "1920x1080"); }, kDeadline))
        << who << "\n" << DebugLog::Text();
  }
  EXPECT_TRUE(switcher.Said("tddisplay B: device \\\\.\\DISPLAY2 flags 1 at 1920 1280x1024"))
      << "extended as before, the missing mode changed nothing";
  DisplayModel::OfComputer().Reset(platform::win32::user32::DefaultDisplaySetup());
}

}  // namespace
