// Two computers of the cable copy the mixed folder over a file-transfer link from programs of
// their own (tdftcopy.exe, each in a process of its own that loads the installed tdftapix.dll by
// name): the host computer's program copies and the controller computer's checks what arrived,
// or both copy at once. A copying program killed in the middle of the copy leaves its computer
// able to bring the link up again from a new program, and both computers shut down clean.
#include <gtest/gtest.h>

#include "platform/machine/two_computer_harness.h"
#include "testkit/copy_program_run.h"
#include "testkit/link_computers.h"
#include "testkit/two_computer_link.h"

namespace {

using platform::machine::ScenarioContext;
using tdft_test::CopyProgram;
using tdft_test::CopyRoles;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;

void RunProgram(ScenarioContext& context, LinkedComputer& computer, const CopyRoles& roles) {
  CopyProgram program(context, computer, roles);
  tdft_test::RecordCopyProgram(context, program.Finish(), "");
}

void HostCopies(ScenarioContext& context, LinkedComputer& computer) { RunProgram(context, computer, {true, false}); }
void ControllerChecks(ScenarioContext& context, LinkedComputer& computer) {
  RunProgram(context, computer, {false, true});
}
void BothCopy(ScenarioContext& context, LinkedComputer& computer) { RunProgram(context, computer, {true, true}); }

// The second programs start once both first ones have ended.
constexpr char kFirstProgramsEnded = 'n';

// The first program is killed once its tree is at the peer; a second one copies all again.
void HostKilledThenAgain(ScenarioContext& context, LinkedComputer& computer) {
  {
    CopyProgram killed(context, computer, {true, false});
    tdft_test::RecordCopyProgram(context, killed.KillOnceSent(), "killed ");
  }
  if (!tdft_test::ExchangeWord(context, kFirstProgramsEnded))
    context.Fail("the controller's first program never ended");
  HostCopies(context, computer);
}
// The first program hears that the host's is gone; a second one checks the copy of the host's second.
void ControllerChecksTwice(ScenarioContext& context, LinkedComputer& computer) {
  {
    CopyProgram abandoned(context, computer, {false, true});
    tdft_test::RecordCopyProgram(context, abandoned.Finish(), "abandoned ");
  }
  if (!tdft_test::ExchangeWord(context, kFirstProgramsEnded)) context.Fail("the host's first program never ended");
  ControllerChecks(context, computer);
}

TD_COMPUTER_SCENARIO(HostProgramCopies) { return RunLinkSide(context, true, HostCopies); }
TD_COMPUTER_SCENARIO(ControllerProgramChecks) { return RunLinkSide(context, false, ControllerChecks); }
TD_COMPUTER_SCENARIO(HostProgramCopiesAtOnce) { return RunLinkSide(context, true, BothCopy); }
TD_COMPUTER_SCENARIO(ControllerProgramCopiesAtOnce) { return RunLinkSide(context, false, BothCopy); }
TD_COMPUTER_SCENARIO(HostProgramKilledThenAgain) { return RunLinkSide(context, true, HostKilledThenAgain); }
TD_COMPUTER_SCENARIO(ControllerProgramChecksTwice) { return RunLinkSide(context, false, ControllerChecksTwice); }

platform::machine::TwoComputerOutcome RunPair(const char* host, const char* controller) {
  tdlink::system_testing::ComputersFolder folder;
  tdlink::system_testing::LinkSide hostSide = tdlink::system_testing::HostSide(),
                                   controllerSide = tdlink::system_testing::ControllerSide();
  // The copy-to's first-answer wait is the library's 10 s; unscaled, a busy machine keeps to it.
  hostSide.timeScale = controllerSide.timeScale = 1;
  return platform::machine::RunTwoComputers({"TDHOST", host, folder.Write("TDHOST", hostSide)},
                                            {"TDCTRL", controller, folder.Write("TDCTRL", controllerSide)},
                                            std::chrono::seconds(240));
}

using Results = std::map<std::string, std::string>;

// The program ran through, left nothing open, and checked what its roles ask.
void ExpectCopied(Results& results, const CopyRoles& roles, const std::string& computer) {
  SCOPED_TRACE(computer);
  EXPECT_EQ(results["exit code"], "0");
  EXPECT_EQ(results["failures"], "");
  EXPECT_EQ(results["left open"], "");
  EXPECT_EQ(results["round trip"], roles.copies ? "same" : "");
  EXPECT_EQ(results["arrived"], roles.peerCopies ? "same" : "");
  if (roles.copies) {
    EXPECT_EQ(results["bytes"], std::to_string(tdft_test::TotalBytes(tdft_test::MixedLayout())));
  }
  EXPECT_EQ(results["shutdown"], "clean");
}

struct ProgramCopy {
  const char* what;
  const char* host;
  const char* controller;
  CopyRoles hostRoles;
};

void PrintTo(const ProgramCopy& copy, std::ostream* out) { *out << copy.what; }

class TdftCopyPrograms : public ::testing::TestWithParam<ProgramCopy> {};

TEST_P(TdftCopyPrograms, TheMixedFolderGoesToThePeerAndBackUnchanged) {
  const ProgramCopy& copy = GetParam();
  auto outcome = RunPair(copy.host, copy.controller);
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  ExpectCopied(outcome.first.results, copy.hostRoles, "host");
  ExpectCopied(outcome.second.results, {copy.hostRoles.peerCopies, copy.hostRoles.copies}, "controller");
}

INSTANTIATE_TEST_SUITE_P(
    Roles, TdftCopyPrograms,
    ::testing::Values(ProgramCopy{"HostCopies", "HostProgramCopies", "ControllerProgramChecks", {true, false}},
                      ProgramCopy{
                          "BothAtOnce", "HostProgramCopiesAtOnce", "ControllerProgramCopiesAtOnce", {true, true}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(TdftCopyProgramKilled, ANewProgramBringsTheLinkUpAgainAndCopiesAll) {
  auto outcome = RunPair("HostProgramKilledThenAgain", "ControllerProgramChecksTwice");
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  Results& host = outcome.first.results;
  Results& controller = outcome.second.results;
  EXPECT_EQ(host["killed exit code"], std::to_string(CopyProgram::kKilled));
  EXPECT_EQ(host["killed round trip"], "");
  // It was killed holding its channel of the link device, which its computer closed for it.
  EXPECT_NE(host["killed left open"].find("(File)"), std::string::npos) << host["killed left open"];
  EXPECT_EQ(controller["abandoned exit code"], "1");
  EXPECT_EQ(controller["abandoned failures"], "the peer never got through");
  EXPECT_EQ(controller["abandoned left open"], "");
  ExpectCopied(host, {true, false}, "host");
  ExpectCopied(controller, {false, true}, "controller");
}

}  // namespace
