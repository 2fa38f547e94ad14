// A program of the USB-host computer killed while its read waits on a link channel: the driver
// sees the read cancelled, the program's handle of the channel is closed for it, and a new program
// opens the channel again and gets the next message whole (a read the kill had left behind would
// have taken it). Both computers shut down with nothing leaked.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/utf16_text.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"
#include "build_tree_path.h"

namespace {

using namespace tdlink::system_testing;
using platform::machine::RunTwoComputers;
using platform::machine::ScenarioContext;

constexpr int kChannel = 2;
constexpr char kMessage[] = "the second reader's 32 bytes ...";
static_assert(sizeof kMessage - 1 == 32);
constexpr UINT kKilledWith = 77;

bool SaysSoon(tdlink::testing::StartedProgram& program, const std::string& line) {
  return tdlink::testing::PollUntil([&] { return program.Said(line); }, kDeadline);
}

std::u16string ReaderCommandLine(const std::u16string& program, const std::u16string& devicePath) {
  return u"\"" + program + u"\" read-pending " + devicePath + u"\\DmaSet" + static_cast<char16_t>(u'0' + kChannel) +
         u" 32";
}

void KillAReaderThenReadAgain(ScenarioContext& context, LinkedComputer& link) {
  if (!link.host) {
    // The controller computer writes once the host's second reader waits.
    if (!PassOneByte(link, true)) return context.Fail("the second reader never waited");
    Channel channel(link.devicePath, kChannel);
    std::unique_ptr<Transfer> write = channel.StartWrite(std::vector<uint8_t>(kMessage, kMessage + 32));
    context.Result("write", write->Wait() && write->Succeeded() ? std::to_string(write->Bytes()) : "failed");
    if (!FinishTogether(link)) context.Fail("the sides did not finish together");
    return;
  }
  std::string error;
  std::u16string program = tdlink::testing::InstallProgram(TEST_PROCESS_PROGRAM_FILE, "tdproc.exe", &error);
  if (program.empty()) return context.Fail(error);
  {
    tdlink::testing::StartedProgram killed(ReaderCommandLine(program, link.devicePath));
    if (!SaysSoon(killed, "tdproc: read pending")) return context.Fail("the first reader's read never pended");
    killed.Kill(kKilledWith);
    context.Result("killed reader", std::to_string(killed.ExitCode(30000)));
  }
  tdlink::testing::StartedProgram second(ReaderCommandLine(program, link.devicePath));
  if (!SaysSoon(second, "tdproc: read pending")) return context.Fail("the second reader could not read the channel");
  if (!PassOneByte(link, true)) return context.Fail("the controller computer was not told");
  context.Result("second reader", std::to_string(second.ExitCode(30000)));
  for (const std::string& record : second.DebugOutput())
    if (record.rfind("tdproc: read ", 0) == 0) context.Result("second read", record.substr(13, record.size() - 14));
  if (!FinishTogether(link)) context.Fail("the sides did not finish together");
}

TD_COMPUTER_SCENARIO(HostKillsAReader) { return RunLinkSide(context, true, KillAReaderThenReadAgain); }
TD_COMPUTER_SCENARIO(ControllerWritesOnce) { return RunLinkSide(context, false, KillAReaderThenReadAgain); }

TEST(LinkChannelProgram, AReaderKilledMidReadHasItCancelledAndTheChannelServesTheNextReader) {
  ComputersFolder folder;
  auto outcome = RunTwoComputers({"TDHOST", "HostKillsAReader", folder.Write("TDHOST", HostSide())},
                                 {"TDCTRL", "ControllerWritesOnce", folder.Write("TDCTRL", ControllerSide())},
                                 std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["killed reader"], std::to_string(kKilledWith));
  EXPECT_EQ(outcome.first.results["second reader"], "0");
  EXPECT_EQ(outcome.first.results["second read"], kMessage);
  EXPECT_EQ(outcome.second.results["write"], "32");
  for (auto* side : {&outcome.first, &outcome.second}) EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
}

}  // namespace
