// Two computers over the cable, each with a test manager that creates a device object for its
// link device and starts it with a callback that only posts: whichever starts first, both come to
// status 2 with one (2, 2) each and know the peer.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "lib/tdapix/tdap_library.h"
#include "lib/tdapix/tests/device_event_log.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "tdap_api.h"
#include "tdbus_guid.h"
#include "tdbuspci_guid.h"
#include "testkit/link_computers.h"

namespace {

using platform::machine::ScenarioContext;
using tdap_test::DeviceEventLog;
using tdlink::system_testing::LinkedComputer;

std::string Narrow(const WCHAR* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

// One byte over the scenarios' own line: the other side may go on.
bool Signal(ScenarioContext& context) {
  const char go = 'g';
  return ::write(context.CableFd(), &go, 1) == 1;
}
bool AwaitSignal(ScenarioContext& context) {
  char got = 0;
  return ::read(context.CableFd(), &got, 1) == 1 && got == 'g';
}

void ReportPeer(ScenarioContext& context, ITandorDevice* device) {
  context.Result("peer", Narrow(device->GetRemoteComputerName()));
  context.Result("speed", std::to_string(device->GetRemoteUsbSpeed()));
  int osClass = -1;
  device->GetRemoteOsClass(&osClass);
  context.Result("osclass", std::to_string(osClass));
  ITandorInstance* instance = nullptr;
  if (device->QueryInterface(IID_ITandorInstance, reinterpret_cast<void**>(&instance)) == S_OK) {
    context.Result("instance", instance->GetRemoteInstanceId() != 0 ? "known" : "zero");
    instance->Release();
  }
  ITandorTransferCapability* capability = nullptr;
  if (device->QueryInterface(IID_ITandorTransferCapability, reinterpret_cast<void**>(&capability)) == S_OK) {
    context.Result("mask", std::to_string(capability->GetDisableTransferMask()));
    capability->Release();
  }
}

// Starts the device (after the peer's signal unless this side starts first) and waits for the
// introduction.
ITandorDevice* StartIntroduced(ScenarioContext& context, LinkedComputer& link, bool startFirst, DeviceEventLog& log) {
  ITandorDevice* device = nullptr;
  const HRESULT created = CreateTandorDevice(&device, nullptr, link.host ? &GUID_DEVINTERFACE_TDBUS : &GUID_DEVINTERFACE_TDBUSPCI,
                                             link.devicePath.c_str(), nullptr);
  if (created != S_OK) {
    context.Fail("no device object: " + std::to_string(created));
    return nullptr;
  }
  if (!startFirst && !AwaitSignal(context)) context.Fail("the other side never started");
  if (device->Start(&DeviceEventLog::Post, &log) != S_OK) context.Fail("Start failed");
  if (!log.WaitFor({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_STARTED})) context.Fail("no (2, 1)");
  if (startFirst && !Signal(context)) context.Fail("the other side was not told to start");
  if (!log.WaitFor({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_SOFTWARE_CONNECT})) context.Fail("no (2, 2)");
  return device;
}

void EndDevice(ScenarioContext& context, ITandorDevice* device, DeviceEventLog& log) {
  if (device == nullptr) return;
  device->Stop();
  context.Result("events", log.Describe());
  device->Release();
}

template <bool kHostFirst>
void Introduce(ScenarioContext& context, LinkedComputer& link) {
  tdap::AttachLibrary(platform::win32::ProgramModule());
  DeviceEventLog log;
  ITandorDevice* device = StartIntroduced(context, link, link.host == kHostFirst, log);
  if (device != nullptr) {
    ReportPeer(context, device);
    context.Result("status", std::to_string(device->GetDeviceStatus()));
    context.Result("mode", std::to_string(device->GetLinkMode()));
    // Neither side stops before both are through with the introduction.
    if (!Signal(context) || !AwaitSignal(context)) context.Fail("the other side went away");
  }
  EndDevice(context, device, log);
  tdap::DetachLibrary();
}

TD_COMPUTER_SCENARIO(HostIntroducedHostFirst) {
  return tdlink::system_testing::RunLinkSide(context, true, Introduce<true>, false);
}
TD_COMPUTER_SCENARIO(ControllerIntroducedHostFirst) {
  return tdlink::system_testing::RunLinkSide(context, false, Introduce<true>, false);
}
TD_COMPUTER_SCENARIO(HostIntroducedControllerFirst) {
  return tdlink::system_testing::RunLinkSide(context, true, Introduce<false>, false);
}
TD_COMPUTER_SCENARIO(ControllerIntroducedControllerFirst) {
  return tdlink::system_testing::RunLinkSide(context, false, Introduce<false>, false);
}

class TdapIntroduction : public ::testing::TestWithParam<bool> {};

TEST_P(TdapIntroduction, BothSidesReachStatusTwoOnceAndKnowThePeer) {
  using namespace tdlink::system_testing;
  ComputersFolder folder;
  const bool hostFirst = GetParam();
  const std::string order = hostFirst ? "HostFirst" : "ControllerFirst";
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "HostIntroduced" + order, folder.Write("TDHOST", HostSide())},
      {"TDCTRL", "ControllerIntroduced" + order, folder.Write("TDCTRL", ControllerSide())}, std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["peer"], "TDCTRL");
  EXPECT_EQ(outcome.second.results["peer"], "TDHOST");
  for (auto* side : {&outcome.first, &outcome.second}) {
    EXPECT_EQ(side->results["events"], "2:1 2:2") << side->computerName;
    EXPECT_EQ(side->results["status"], "2") << side->computerName;
    EXPECT_EQ(side->results["mode"], "0") << side->computerName;
    EXPECT_EQ(side->results["speed"], "2") << side->computerName;
    EXPECT_EQ(side->results["instance"], "known") << side->computerName;
    EXPECT_EQ(side->results["mask"], "240") << side->computerName;
    EXPECT_NE(side->results["osclass"], "255") << side->computerName;
    EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
  }
}

INSTANTIATE_TEST_SUITE_P(EitherStartsFirst, TdapIntroduction, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HostFirst" : "ControllerFirst"; });

}  // namespace
