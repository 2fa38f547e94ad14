#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/power_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/tests/pnp_test_drivers.h"

namespace {

using namespace platform::kernel;
using namespace platform::kernel::pnp;
using namespace platform::kernel::power;
using ::testing::ElementsAre;

// The function driver with its upper filter on a root device; the function driver owns the
// stack's power policy.
class PowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    pnp_test::LoadTestDrivers();
    ASSERT_EQ(InstallDriverForId(u"ROOT\\TDTFUNC", DriverBinding{u"tdtfunc", {u"tdtfilt"}, {}, {}, {}}), STATUS_SUCCESS);
    RootDeviceTraits traits;
    traits.deviceId = u"ROOT\\TDTFUNC";
    traits.instanceId = u"0000";
    traits.hardwareIds = {u"ROOT\\TDTFUNC"};
    ASSERT_EQ(AddRootDevice(traits, &path_), STATUS_SUCCESS);
    DeviceNodeInfo info;
    ASSERT_TRUE(QueryDeviceNode(path_, &info));
    ASSERT_EQ(info.state, NodeState::kStarted);
    pdo_ = info.pdo;
    hooks_ = AddPowerHooks(PowerHooks{
        [](SYSTEM_POWER_STATE s) { pnp_test::Log("hook before S" + std::to_string(s - 1)); },
        [](SYSTEM_POWER_STATE s, bool slept) {
          pnp_test::Log("hook after S" + std::to_string(s - 1) + (slept ? " slept" : " vetoed"));
        }});
    pnp_test::TakeLog();
  }

  void TearDown() override {
    RemovePowerHooks(hooks_);
    if (!unplugged_) { EXPECT_EQ(UnplugRootDevice(path_), STATUS_SUCCESS); }
    WaitForPnpIdle();
    pnp_test::UnloadTestDrivers();
  }

  std::u16string path_;
  PDEVICE_OBJECT pdo_ = nullptr;
  ULONG hooks_ = 0;
  bool unplugged_ = false;
};

TEST_F(PowerTest, SleepAndResumeSendSystemAndDevicePowerRequestsDownTheStack) {
  struct Case {
    SYSTEM_POWER_STATE state;
    const char* s;
  } cases[] = {{PowerSystemSleeping3, "S3"}, {PowerSystemHibernate, "S4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    std::string s = c.s;
    DEVICE_POWER_STATE asleep = PowerDeviceUnspecified;
    SYSTEM_POWER_STATE system = PowerSystemUnspecified;
    EXPECT_EQ(SleepAndResume(c.state,
                             [&] {
                               asleep = DevicePowerStateOf(pdo_);
                               system = CurrentSystemPowerState();
                             }),
              STATUS_SUCCESS);
    EXPECT_EQ(asleep, PowerDeviceD3) << "the bus recorded the state its function driver asked for";
    EXPECT_EQ(system, c.state);
    EXPECT_EQ(DevicePowerStateOf(pdo_), PowerDeviceD0);
    EXPECT_EQ(CurrentSystemPowerState(), PowerSystemWorking);
    EXPECT_THAT(pnp_test::TakeLog(),
                ElementsAre("hook before " + s, "tdtfunc QUERY_POWER " + s, "tdtfilt SET_POWER " + s,
                            "tdtfunc SET_POWER " + s, "tdtfilt SET_POWER D3", "tdtfunc SET_POWER D3",
                            "tdtfunc device power D3 done ok", "tdtfilt SET_POWER S0", "tdtfunc SET_POWER S0",
                            "tdtfilt SET_POWER D0", "tdtfunc SET_POWER D0", "tdtfunc device power D0 done ok",
                            "hook after " + s + " slept"));
  }
}

TEST_F(PowerTest, AFailedQueryVetoesTheSleepAndSetsTheQueriedStacksBackToWorking) {
  pnp_test::Behaviour().queryPower = STATUS_UNSUCCESSFUL;
  bool slept = false;
  EXPECT_EQ(SleepAndResume(PowerSystemSleeping1, [&] { slept = true; }), STATUS_UNSUCCESSFUL);
  EXPECT_FALSE(slept);
  EXPECT_THAT(pnp_test::TakeLog(),
              ElementsAre("hook before S1", "tdtfunc QUERY_POWER S1", "tdtfilt SET_POWER S0", "tdtfunc SET_POWER S0",
                          "tdtfilt SET_POWER D0", "tdtfunc SET_POWER D0", "tdtfunc device power D0 done ok",
                          "hook after S1 vetoed"));
  EXPECT_EQ(SleepAndResume(PowerSystemWorking), STATUS_INVALID_PARAMETER);
}

struct WakeResult {
  int calls = 0;
  NTSTATUS status = STATUS_PENDING;
};

VOID WakeDone(PDEVICE_OBJECT, UCHAR minor, POWER_STATE, PVOID context, PIO_STATUS_BLOCK status) {
  auto* result = static_cast<WakeResult*>(context);
  EXPECT_EQ(minor, IRP_MN_WAIT_WAKE);
  ++result->calls;
  result->status = status->Status;
}

TEST_F(PowerTest, WaitWakeStaysPendingUntilCancelledOrTheDeviceGoes) {
  POWER_STATE wake;
  wake.SystemState = PowerSystemSleeping3;
  WakeResult first, second;
  PIRP irp = nullptr;
  ASSERT_EQ(PoRequestPowerIrp(pdo_, IRP_MN_WAIT_WAKE, wake, WakeDone, &first, &irp), STATUS_PENDING);
  EXPECT_EQ(first.calls, 0);
  ASSERT_EQ(PoRequestPowerIrp(pdo_, IRP_MN_WAIT_WAKE, wake, WakeDone, &second, nullptr), STATUS_PENDING);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(second.status, STATUS_DEVICE_BUSY) << "one wait-wake at a time";
  EXPECT_EQ(first.calls, 0);
  EXPECT_TRUE(IoCancelIrp(irp));
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(first.status, STATUS_CANCELLED);

  WakeResult third;
  ASSERT_EQ(PoRequestPowerIrp(pdo_, IRP_MN_WAIT_WAKE, wake, WakeDone, &third, nullptr), STATUS_PENDING);
  ASSERT_EQ(UnplugRootDevice(path_), STATUS_SUCCESS);
  WaitForPnpIdle();
  EXPECT_EQ(third.calls, 1);
  EXPECT_EQ(third.status, STATUS_NO_SUCH_DEVICE);
  unplugged_ = true;
}

}  // namespace
