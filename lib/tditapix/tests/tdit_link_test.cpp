// The input library in a program on each of two computers joined by the cable, as the system
// library drives it: the host computer (A) places its peer at the right and the controller
// computer's (B's) callback hears that A is at its left; with sharing enabled on both, Switch(1)
// on A sends A's keyboard and mouse to B (A's modes 2, 2, 0, B's input local) and Switch(0)
// takes them back; so does A's mouse pushed on past A's right edge.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "lib/tditapix/tests/link_client_program.h"
#include "lib/tditapix/tests/service_view.h"
#include "platform/machine/ps2_boot_models.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/user32/mouse_input.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"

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

// What an x64 installation gives the service: it captures keyboards and mice.
bool CaptureKeyboardsAndMice() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Services\\tditdrv\\Parameters", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD filterTypes = 3;
  const LONG set = RegSetValueExW(key, u"FilterTypes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&filterTypes),
                                  sizeof filterTypes);
  RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

void ClientSide(ScenarioContext& context, LinkedComputer& link) {
  const bool a = link.host;
  if (!CaptureKeyboardsAndMice()) return context.Fail("the service's parameters could not be written");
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
      // The services may not have each other yet: A places its peer anew until B has heard it.
      std::future<bool> heard = std::async(std::launch::async, [&] { return Meet(link); });
      do {
        events.PlacePeerRight();
      } while (heard.wait_for(std::chrono::seconds(2)) != std::future_status::ready);
      if (!heard.get()) return context.Fail("the sides did not meet");
      context.Result("placed", client.Said("tditclient: placed 0") ? "yes" : "no");
    } else {
      const bool heard = PollUntil([&] { return client.Said("tditclient: side 1"); }, kDeadline);
      context.Result("side", heard ? "1" : "not heard");
      if (!Meet(link)) return context.Fail("the sides did not meet");
    }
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
    if (a) {
      // The mouse pushed on past the right edge, where the monitor has told the service the
      // cursor rests, sends the input over.
      platform::ps2::Ps2Mouse* mouse = platform::machine::Ps2MouseModel();
      if (mouse == nullptr) return context.Fail("no PS/2 mouse");
      // Off the top row first: in the top-right corner the top edge decides, and it faces no one.
      PollUntil(
          [&] {
            mouse->Move(0, 40);
            POINT cursor{};
            return GetCursorPos(&cursor) && cursor.y >= 200;
          },
          kDeadline);
      PollUntil(
          [&] {
            mouse->Move(40, 0);
            return Modes(service) == "2 2 0";
          },
          kDeadline);
      context.Result("modes pushed", Modes(service));
      // A go-remote signal of motion already on its way when the modes changed may still be
      // handled after one Switch(0): the client switches back until the input is local.
      PollUntil(
          [&] {
            events.SwitchBack();
            return Modes(service) == "0 0 0";
          },
          kDeadline);
      context.Result("modes back again", Modes(service));
    }
    if (!Meet(link)) return context.Fail("the sides did not meet");
    events.Quit();
    context.Result("exit", std::to_string(client.ExitCode(60000)));
  }
  tdit_test::RemoveInstalledService();
  if (!Meet(link)) return context.Fail("the sides did not meet at the end");
}

TD_COMPUTER_SCENARIO(HostInputClient) { return RunLinkSide(context, true, ClientSide); }
TD_COMPUTER_SCENARIO(ControllerInputClient) { return RunLinkSide(context, false, ClientSide); }

TEST(TditLink, APlacedPeerIsHeardOnTheOtherComputerAndSwitchesOrAPushPastTheEdgeSendTheInputThere) {
  ComputersFolder folder;
  tdlink::system_testing::LinkSide host = tdlink::system_testing::HostSide();
  host.devices += "\nps2_keyboard =\nps2_mouse =";
  auto outcome = RunTwoComputers(
      {"TDHOST", "HostInputClient", folder.Write("TDHOST", host)},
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
  EXPECT_EQ(a["modes pushed"], "2 2 0");
  EXPECT_EQ(a["modes back again"], "0 0 0");
  EXPECT_EQ(a["exit"], "0");
  EXPECT_EQ(b["exit"], "0");
  for (auto* side : {&outcome.first, &outcome.second}) EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
}

}  // namespace
