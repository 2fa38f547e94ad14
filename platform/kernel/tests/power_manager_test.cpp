#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/power_manager_control.h"
#include "platform/kernel/power_syscalls.h"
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

// A user-mode power event queue beside the stack, read by the test while the sleep runs on a thread
// of its own, as user32's reader does.
class PowerEventQueueTest : public PowerTest {
 protected:
  void SetUp() override {
    PowerTest::SetUp();
    ASSERT_EQ(NtCreatePowerEventQueue(&queue_), STATUS_SUCCESS);
  }
  void TearDown() override {
    NtClosePowerEventQueue(queue_);
    PowerTest::TearDown();
  }

  static std::future<NTSTATUS> StartSleep(SYSTEM_POWER_STATE state) {
    return std::async(std::launch::async, [state] { return SleepAndResume(state); });
  }

  // Waits (with a deadline) for the next event.
  POWER_USER_EVENT NextEvent() {
    POWER_USER_EVENT event{};
    LARGE_INTEGER wait;
    wait.QuadPart = -10ll * 10000000ll;
    EXPECT_EQ(NtGetPowerEvent(queue_, &wait, &event), STATUS_SUCCESS);
    return event;
  }

  ULONG queue_ = 0;
};

// User mode is told before the hooks and the devices, and again once the devices are back, before
// the hooks' resume; the sleep goes on only when it has answered. A device's veto reaches it as a
// resume that did not sleep.
TEST_F(PowerEventQueueTest, UserModeIsToldFirstAndTheSleepWaitsForItsAnswers) {
  struct Case {
    const char* what;
    NTSTATUS deviceAnswer;
    ULONG slept;
    const char* hookAfter;
  } cases[] = {
      {"sleep", STATUS_SUCCESS, 1, "hook after S3 slept"},
      {"a device vetoes", STATUS_UNSUCCESSFUL, 0, "hook after S3 vetoed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pnp_test::Behaviour().queryPower = c.deviceAnswer;
    std::future<NTSTATUS> sleep = StartSleep(PowerSystemSleeping3);

    POWER_USER_EVENT before = NextEvent();
    EXPECT_EQ(before.Kind, PowerEventSleep);
    EXPECT_EQ(before.SleepState, PowerSystemSleeping3);
    EXPECT_TRUE(pnp_test::TakeLog().empty()) << "nothing may go on before user mode has answered";
    EXPECT_EQ(NtAnswerPowerEvent(queue_, before.Sequence), STATUS_SUCCESS);

    POWER_USER_EVENT after = NextEvent();
    EXPECT_EQ(after.Kind, PowerEventResume);
    EXPECT_EQ(after.SleepState, PowerSystemSleeping3);
    EXPECT_EQ(after.Slept, c.slept);
    std::vector<std::string> log = pnp_test::TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "hook before S3");
    EXPECT_EQ(log.back(), "tdtfunc device power D0 done ok") << "the devices are back, the hooks not yet told";
    EXPECT_EQ(NtAnswerPowerEvent(queue_, after.Sequence), STATUS_SUCCESS);

    EXPECT_EQ(sleep.get(), c.deviceAnswer);
    EXPECT_THAT(pnp_test::TakeLog(), ElementsAre(c.hookAfter));
    EXPECT_EQ(NtAnswerPowerEvent(queue_, after.Sequence), STATUS_NOT_FOUND) << "an event is answered once";
  }
}

// A queue that goes owes no answer: the sleep goes on, and a thread waiting on the queue returns.
TEST_F(PowerEventQueueTest, ClosingTheQueueLetsTheSleepGoOnAndEndsItsWaiter) {
  std::future<NTSTATUS> sleep = StartSleep(PowerSystemHibernate);
  POWER_USER_EVENT before = NextEvent();
  EXPECT_EQ(before.SleepState, PowerSystemHibernate);
  std::future<NTSTATUS> waiter = std::async(std::launch::async, [this] {
    POWER_USER_EVENT event;
    return NtGetPowerEvent(queue_, nullptr, &event);
  });

  EXPECT_EQ(NtClosePowerEventQueue(queue_), STATUS_SUCCESS);
  EXPECT_EQ(waiter.get(), STATUS_INVALID_HANDLE);
  EXPECT_EQ(sleep.get(), STATUS_SUCCESS);
  EXPECT_EQ(NtAnswerPowerEvent(queue_, before.Sequence), STATUS_NOT_FOUND);
  EXPECT_EQ(NtClosePowerEventQueue(queue_), STATUS_INVALID_HANDLE);
}

TEST_F(PowerEventQueueTest, CallsWithoutAQueueOrAnOutPointerAreRefused) {
  LARGE_INTEGER poll{};
  POWER_USER_EVENT event;
  struct Case {
    const char* what;
    std::function<NTSTATUS()> call;
    NTSTATUS expected;
  } cases[] = {
      {"create without a place for the queue", [] { return NtCreatePowerEventQueue(nullptr); }, STATUS_ACCESS_VIOLATION},
      {"take without a place for the event", [&] { return NtGetPowerEvent(queue_, &poll, nullptr); },
       STATUS_ACCESS_VIOLATION},
      {"poll an empty queue", [&] { return NtGetPowerEvent(queue_, &poll, &event); }, STATUS_TIMEOUT},
      {"take from no queue", [&] { return NtGetPowerEvent(0, &poll, &event); }, STATUS_INVALID_HANDLE},
      {"answer an event never posted", [&] { return NtAnswerPowerEvent(queue_, 0x7fffffff); }, STATUS_NOT_FOUND},
      {"close no queue", [] { return NtClosePowerEventQueue(0); }, STATUS_INVALID_HANDLE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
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
