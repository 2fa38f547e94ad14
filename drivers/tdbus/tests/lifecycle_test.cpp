// The link device's Plug and Play and power life: the query, cancel, stop and start sequences with
// the I/O count back at rest, removal while a read is pending, sleep and resume with the link
// interface hidden and restored, a failed power-up, the settings read at start, and a
// configuration whose interface count the set does not hold.
#include <gtest/gtest.h>

#include "drivers/tdbus/tests/link_device_fixture.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/pnp_requests.h"
#include "platform/kernel/power_manager_control.h"

namespace tdbus::testing {
namespace {

using namespace platform::kernel;

class LifecycleTest : public LinkDeviceTest {
 protected:
  HANDLE OpenChannel(const std::u16string& name) {
    HANDLE file = nullptr;
    EXPECT_EQ(Open(name, &file), STATUS_SUCCESS);
    return file;
  }
  // A write that must arrive on pipe 0x03.
  void ExpectChannelWorks() {
    HANDLE file = OpenChannel(u"\\DmaSet2");
    auto write = StartWrite(file, Pattern(1024, 3));
    ASSERT_TRUE(Wait(*write));
    EXPECT_EQ(write->status.Status, STATUS_SUCCESS);
    EXPECT_EQ(write->status.Information, 1024u);
    NtClose(file);
  }
};

TEST_F(LifecycleTest, QueriesAndTheirCancellationsReturnToWorkingWithTheCountAtRest) {
  struct Case {
    const char* what;
    std::vector<UCHAR> minors;
    bool queried;  // the interface goes and comes back, and a pending read is cancelled
  } cases[] = {
      {"query stop, cancel stop", {IRP_MN_QUERY_STOP_DEVICE, IRP_MN_CANCEL_STOP_DEVICE}, true},
      {"query remove, cancel remove", {IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_CANCEL_REMOVE_DEVICE}, true},
      {"cancel stop alone", {IRP_MN_CANCEL_STOP_DEVICE}, false},
      {"cancel remove alone", {IRP_MN_CANCEL_REMOVE_DEVICE}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE file = OpenChannel(u"\\DmaSet2");
    auto read = StartRead(file, 64);
    ASSERT_TRUE(WaitForTransfers(Extension()->Pipes[PipeIn84], 1));
    for (UCHAR minor : c.minors) EXPECT_EQ(pnp::SendPnpRequest(Fdo(), minor).status, STATUS_SUCCESS);
    if (c.queried) {
      EXPECT_TRUE(WaitForInterfaceEvent(false));
      EXPECT_TRUE(WaitForInterfaceEvent(true));
      ASSERT_TRUE(Wait(*read));
      EXPECT_EQ(read->status.Status, STATUS_CANCELLED);
    } else {
      EXPECT_TRUE(NoInterfaceEvent());
      Device().QueueIn(0x84, Pattern(64, 4), 1024);
      ASSERT_TRUE(Wait(*read));
      EXPECT_EQ(read->status.Status, STATUS_SUCCESS);
    }
    EXPECT_EQ(Extension()->DeviceState, static_cast<ULONG>(Working));
    EXPECT_TRUE(InterfaceEnabled());
    EXPECT_TRUE(WaitForIdle());
    NtClose(file);
    ExpectChannelWorks();
    ClearSentUrbs();
  }
}

TEST_F(LifecycleTest, ARestartDeconfiguresAndConfiguresAgainKeepingTheFrameBuffers) {
  PVOID frames[2] = {Extension()->FrameBuffer[0].Buffer, Extension()->FrameBuffer[1].Buffer};
  EXPECT_TRUE(Extension()->FrameBuffer[0].Locked && Extension()->FrameBuffer[1].Locked);
  EXPECT_EQ(pnp::RequestDeviceRestart(InstancePath()), STATUS_SUCCESS);
  EXPECT_TRUE(WaitForInterfaceEvent(false));
  EXPECT_TRUE(WaitForInterfaceEvent(true));
  EXPECT_TRUE(Device().WaitForRequest("00 09 0000"));
  std::vector<std::string> requests = Device().Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "00 09 0001 0000 0000"), 2);
  EXPECT_EQ(Extension()->FrameBuffer[0].Buffer, frames[0]);
  EXPECT_EQ(Extension()->FrameBuffer[1].Buffer, frames[1]);
  EXPECT_NE(Extension()->InterfaceCopy, nullptr);
  EXPECT_EQ(Extension()->DeviceState, static_cast<ULONG>(Working));
  EXPECT_TRUE(WaitForIdle());
  ExpectChannelWorks();
}

TEST_F(LifecycleTest, ADeviceThatLeavesWhileAReadIsPendingEndsTheReadAndGoes) {
  HANDLE file = OpenChannel(u"\\DmaSet2");
  auto read = StartRead(file, 4096);
  ASSERT_TRUE(WaitForTransfers(Extension()->Pipes[PipeIn84], 1));
  std::u16string path = InstancePath();
  Device().Port().Disconnect();
  ASSERT_TRUE(Wait(*read));
  EXPECT_FALSE(NT_SUCCESS(read->status.Status));
  EXPECT_TRUE(WaitForInterfaceEvent(false));
  NtClose(file);
  EXPECT_TRUE(WaitUntil([&] {
    pnp::WaitForPnpIdle();
    pnp::DeviceNodeInfo node;
    return !pnp::QueryDeviceNode(path, &node);
  }));
}

TEST_F(LifecycleTest, SleepHidesTheInterfaceAndCancelsReadsAndResumeBringsItBack) {
  HANDLE file = OpenChannel(u"\\DmaSet2");
  auto read = StartRead(file, 64);
  ASSERT_TRUE(WaitForTransfers(Extension()->Pipes[PipeIn84], 1));
  bool hiddenWhileAsleep = false;
  ULONG stateWhileAsleep = 0;
  EXPECT_EQ(power::SleepAndResume(PowerSystemSleeping3,
                                  [&] {
                                    hiddenWhileAsleep = !InterfaceEnabled();
                                    stateWhileAsleep = Extension()->DevicePowerState;
                                  }),
            STATUS_SUCCESS);
  EXPECT_TRUE(hiddenWhileAsleep);
  EXPECT_EQ(stateWhileAsleep, static_cast<ULONG>(PowerDeviceD3));
  ASSERT_TRUE(Wait(*read));
  EXPECT_EQ(read->status.Status, STATUS_CANCELLED);
  EXPECT_TRUE(WaitForInterfaceEvent(false));
  EXPECT_TRUE(WaitForInterfaceEvent(true));
  EXPECT_EQ(Extension()->DevicePowerState, static_cast<ULONG>(PowerDeviceD0));
  EXPECT_TRUE(WaitForIdle());
  NtClose(file);
  ExpectChannelWorks();
}

TEST_F(LifecycleTest, AFailedPowerUpLeavesTheDeviceOffAndTheInterfaceHidden) {
  FailNextPowerUp();
  EXPECT_EQ(power::SleepAndResume(PowerSystemSleeping3), STATUS_SUCCESS);
  EXPECT_TRUE(WaitForInterfaceEvent(false));
  EXPECT_TRUE(WaitForIdle());
  EXPECT_TRUE(NoInterfaceEvent());
  EXPECT_FALSE(InterfaceEnabled());
  EXPECT_EQ(Extension()->DevicePowerState, static_cast<ULONG>(PowerDeviceD3));
}

TEST_F(LifecycleTest, TheStartWritesTheSpeedAndAClearedErrorCode) {
  EXPECT_EQ(Extension()->UsbSpeed, 2u);
  EXPECT_EQ(InstanceValue(u"UsbSpeed"), (std::vector<UCHAR>{2, 0, 0, 0}));
  EXPECT_EQ(InstanceValue(u"ErrorCode"), (std::vector<UCHAR>{0, 0, 0, 0}));
  EXPECT_EQ(Extension()->MaxTransferSize, 0xFF000u);
  // The interface arrives while the start request still holds its count.
  EXPECT_TRUE(WaitForIdle());
}

class SettingsTest : public LifecycleTest, public ::testing::WithParamInterface<bool> {
 protected:
  DeviceOptions Options() const override {
    DeviceOptions options;
    options.parametersKey = GetParam();
    options.parameters = {{u"Quality", {200}}, {u"Sampling", {1, 2}}, {u"ThroughPut", {0x34, 0x12, 0, 0}},
                          {u"EnableJpeg", {1}}};
    return options;
  }
};

TEST_P(SettingsTest, SettingsAreReadAtStartAndAMissingKeyLeavesTheDefaults) {
  bool key = GetParam();
  EXPECT_EQ(Extension()->Quality, key ? 100 : 75) << "Quality above 100 is taken as 100";
  EXPECT_EQ(Extension()->Sampling, 3) << "a value longer than its field keeps the default";
  EXPECT_EQ(Extension()->ThroughPut, key ? 0x1234u : 0xFFFFu);
  EXPECT_EQ(Extension()->EnableJpeg, key ? 1 : 0);
  // Without "Parameters" the instance key cannot be made, so nothing is written.
  EXPECT_EQ(InstanceValue(u"UsbSpeed").empty(), !key);
  ExpectChannelWorks();
}

INSTANTIATE_TEST_SUITE_P(ParametersKey, SettingsTest, ::testing::Bool());

class MissingInterfaceTest : public LinkDeviceTest {
 protected:
  DeviceOptions Options() const override {
    DeviceOptions options;
    options.interfaceCount = 2;
    return options;
  }
  bool StartsWorking() const override { return false; }
};

TEST_F(MissingInterfaceTest, AConfigurationNamingMoreInterfacesThanItHoldsFailsTheStart) {
  EXPECT_TRUE(WaitUntil([&] {
    pnp::WaitForPnpIdle();
    pnp::DeviceNodeInfo node;
    return pnp::QueryDeviceNode(InstancePath(), &node) && node.problem == pnp::kProblemFailedStart;
  }));
  EXPECT_TRUE(NoInterfaceEvent());
}

}  // namespace
}  // namespace tdbus::testing
