// The input library in a program on each of two computers joined by the cable, as the system
// library drives it: the host computer (A) places its peer at the right and the controller
// computer's (B's) callback hears that A is at its left; with sharing enabled on both, Switch(1)
// on A sends A's keyboard and mouse to B (A's modes 2, 2, 0, B's input local) and Switch(0)
// takes them back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lib/tditapix/tests/link_client_program.h"
#include "lib/tditapix/tests/service_view.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/advapi32/service_manager.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"

#include <winsvc.h>

namespace {

using platform::machine::RunTwoComputers;
using platform::machine::ScenarioContext;
using tdit_test::ServiceView;
using tdlink::system_testing::Channel;
using tdlink::system_testing::ComputersFolder;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::system_testing::Transfer;
using tdlink::testing::PollUntil;

constexpr auto kDeadline = std::chrono::seconds(60);  // a deadline, never a pace

// One byte each way on DmaSet2 (the input service has DmaSet3): both sides are then at the same step.
bool Meet(LinkedComputer& link) {
  Channel channel(link.devicePath, 2);
  std::unique_ptr<Transfer> theirs = channel.StartRead(1);
  std::unique_ptr<Transfer> mine = channel.StartWrite({0x5A});
  return theirs->Wait() && theirs->Bytes() == 1 && mine->Wait() && mine->Bytes() == 1;
}

std::string Modes(ServiceView& service) {
  std::string text;
  for (ULONG mode : service.Modes()) text += (text.empty() ? "" : " ") + std::to_string(mode);
  return text;
}

// The service the library installed, stopped and deleted.
void RemoveService() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return;
  SC_HANDLE service = OpenServiceW(manager, u"tditdrv", SERVICE_ALL_ACCESS);
  if (service != nullptr) {
    SERVICE_STATUS status{};
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

void ClientSide(ScenarioContext& context, LinkedComputer& link) {
  const bool a = link.host;
  std::string error;
  const std::u16string program = tdit_test::InstallLinkClient(&error);
  if (program.empty()) return context.Fail(error);
  tdit_test::LinkClientEvents events;
  {
    tdlink::testing::StartedProgram client(u"\"" + program + u"\" " + link.devicePath);
    if (!PollUntil([&] { return client.Said("tditclient: ready"); }, kDeadline)) {
      return context.Fail("the client did not start: " + std::to_string(client.ExitCode(0)));
    }
    context.Result("path", client.Said("tditclient: path 0") ? "taken" : "refused");
    ServiceView service;
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (a) {
      events.PlacePeerRight();
      context.Result("placed", PollUntil([&] { return client.Said("tditclient: placed 0"); }, kDeadline) ? "yes" : "no");
    } else {
      const bool heard = PollUntil([&] { return client.Said("tditclient: side 1"); }, kDeadline);
      context.Result("side", heard ? "1" : "not heard");
    }
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (a) {
      events.SwitchOver();
      PollUntil([&] { return Modes(service) == "2 2 0"; }, kDeadline);
      context.Result("modes over", Modes(service));
    }
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (!a) context.Result("modes while over", Modes(service));
    if (!Meet(link)) return context.Fail("the sides did not meet");
    if (a) {
      events.SwitchBack();
      PollUntil([&] { return Modes(service) == "0 0 0"; }, kDeadline);
      context.Result("modes back", Modes(service));
    }
    if (!Meet(link)) return context.Fail("the sides did not meet");
    events.Quit();
    context.Result("exit", std::to_string(client.ExitCode(60000)));
  }
  RemoveService();
  if (!Meet(link)) return context.Fail("the sides did not meet at the end");
}

TD_COMPUTER_SCENARIO(HostInputClient) { return RunLinkSide(context, true, ClientSide); }
TD_COMPUTER_SCENARIO(ControllerInputClient) { return RunLinkSide(context, false, ClientSide); }

TEST(TditLink, APlacedPeerIsHeardOnTheOtherComputerAndSwitchesSendTheInputThereAndBack) {
  ComputersFolder folder;
  auto outcome = RunTwoComputers(
      {"TDHOST", "HostInputClient", folder.Write("TDHOST", tdlink::system_testing::HostSide())},
      {"TDCTRL", "ControllerInputClient", folder.Write("TDCTRL", tdlink::system_testing::ControllerSide())},
      std::chrono::seconds(180));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  auto& a = outcome.first.results;
  auto& b = outcome.second.results;
  EXPECT_EQ(a["path"], "taken");
  EXPECT_EQ(b["path"], "taken");
  EXPECT_EQ(a["placed"], "yes");
  EXPECT_EQ(b["side"], "1");
  EXPECT_EQ(a["modes over"], "2 2 0");
  EXPECT_EQ(b["modes while over"], "0 0 0");
  EXPECT_EQ(a["modes back"], "0 0 0");
  EXPECT_EQ(a["exit"], "0");
  EXPECT_EQ(b["exit"], "0");
  for (auto* side : {&outcome.first, &outcome.second}) EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
}

}  // namespace
