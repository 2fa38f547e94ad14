// Two computers, each its own process, copy the mixed folder (empty, small, chunk-sized and
// larger files, read-only and hidden ones, nested folders, names that begin with a dot) to each
// other's drive and back over a file-transfer link, over the cable between their link devices and
// over TCP on loopback. Every byte, time and attribute that arrives is checked on the receiving
// side, and again on the copying side once the copy has come back. Two computers that copy to
// each other at the same time both get through.
#include <gtest/gtest.h>

#include "platform/machine/two_computer_harness.h"
#include "testkit/copy_round_trip.h"
#include "testkit/link_computers.h"

namespace {

using tdft_test::CopyRoles;

void CableSide(platform::machine::ScenarioContext& context, tdlink::system_testing::LinkedComputer& computer) {
  tdft_test::RunCableCopySide(context, computer, tdft_test::MixedLayout());
}
int TcpSide(platform::machine::ScenarioContext& context, BYTE role, const CopyRoles& roles) {
  return tdft_test::RunTcpCopySide(context, role, tdft_test::MixedLayout(), roles);
}

TD_COMPUTER_SCENARIO(HostCopiesOverTheCable) { return tdlink::system_testing::RunLinkSide(context, true, CableSide); }
TD_COMPUTER_SCENARIO(ControllerServesOverTheCable) {
  return tdlink::system_testing::RunLinkSide(context, false, CableSide);
}
TD_COMPUTER_SCENARIO(TcpListenerCopies) { return TcpSide(context, 1, {true, false}); }
TD_COMPUTER_SCENARIO(TcpClientServes) { return TcpSide(context, 0, {false, true}); }
TD_COMPUTER_SCENARIO(TcpListenerCopiesAtOnce) { return TcpSide(context, 1, {true, true}); }
TD_COMPUTER_SCENARIO(TcpClientCopiesAtOnce) { return TcpSide(context, 0, {true, true}); }

struct CopyRun {
  const char* what;
  bool cable;
  const char* first;
  const char* second;
  CopyRoles firstRoles;
};

void PrintTo(const CopyRun& run, std::ostream* out) { *out << run.what; }

class TdftCopyTwoComputers : public ::testing::TestWithParam<CopyRun> {};

TEST_P(TdftCopyTwoComputers, TheMixedFolderGoesToThePeerAndBackUnchanged) {
  const CopyRun& run = GetParam();
  tdlink::system_testing::ComputersFolder folder;
  tdlink::system_testing::LinkSide host = tdlink::system_testing::HostSide(),
                                   controller = tdlink::system_testing::ControllerSide();
  // The copy-to's first-answer wait is the library's 10 s; unscaled, a busy machine keeps to it.
  host.timeScale = controller.timeScale = 1;
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", run.first, run.cable ? folder.Write("TDHOST", host) : ""},
      {"TDCTRL", run.second, run.cable ? folder.Write("TDCTRL", controller) : ""}, std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  const CopyRoles secondRoles{run.firstRoles.peerCopies, run.firstRoles.copies};
  for (auto [side, roles] : {std::pair{&outcome.first, run.firstRoles}, std::pair{&outcome.second, secondRoles}}) {
    EXPECT_EQ(side->results["round trip"], roles.copies ? "same" : "") << side->computerName;
    EXPECT_EQ(side->results["arrived"], roles.peerCopies ? "same" : "") << side->computerName;
    if (roles.copies) {
      EXPECT_EQ(side->results["bytes"], std::to_string(tdft_test::TotalBytes(tdft_test::MixedLayout())));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Transports, TdftCopyTwoComputers,
    ::testing::Values(CopyRun{"Cable", true, "HostCopiesOverTheCable", "ControllerServesOverTheCable", {true, false}},
                      CopyRun{"Tcp", false, "TcpListenerCopies", "TcpClientServes", {true, false}},
                      CopyRun{"TcpBothAtOnce", false, "TcpListenerCopiesAtOnce", "TcpClientCopiesAtOnce", {true, true}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
