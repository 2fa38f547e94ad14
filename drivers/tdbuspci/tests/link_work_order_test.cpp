// The link timer's work items of two expiries may run in either order on the worker threads:
// whatever the order, the interface ends as the newer link event left it; and a power-down is
// newer than every item queued before it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "drivers/tdbuspci/tests/pci_link_fixture.h"
#include "platform/kernel/power_manager_control.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/work_item_control.h"

namespace tdbuspci::testing {
namespace {

using platform::kernel::testing::ScopedWorkItemHold;

class LinkWorkOrderTest : public PciLinkTest {
 public:
  void Detach() { chip->VbusChanged(false); }
  void Configure() {
    Attach(UsbSpeed::kSuper);
    EXPECT_EQ(SetConfiguration(1), UsbHandshake::kAck);
  }
};

TEST_F(LinkWorkOrderTest, TheNewerLinkEventWinsWhenTheOlderWorkItemRunsLast) {
  struct Case {
    const char* name;
    std::function<void(LinkWorkOrderTest&)> older, newer;
    std::vector<bool> events;  // after the release, true for an arrival
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"down, then up again", &LinkWorkOrderTest::Detach, &LinkWorkOrderTest::Configure, {false, true}, true},
      {"reconfigured, then down",
       [](LinkWorkOrderTest& t) { EXPECT_EQ(t.SetConfiguration(1), UsbHandshake::kAck); },
       &LinkWorkOrderTest::Detach, {false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkUp();
    ASSERT_FALSE(HasFatalFailure());
    PDEVICE_EXTENSION extension = Extension();
    ASSERT_TRUE(WaitUntil([extension] { return !extension->TimerArmed; }));
    {
      // Each step's second passes before the next step, so each expiry queues its own item.
      ScopedWorkItemHold hold;
      c.older(*this);
      EXPECT_TRUE(WaitUntil([&] { return hold.Held() == 1; })) << "the older item was not queued";
      c.newer(*this);
      EXPECT_TRUE(WaitUntil([&] { return hold.Held() == 2; })) << "the newer item was not queued";
      hold.ReleaseNewestFirst();
    }
    ASSERT_TRUE(WaitUntil([extension] { return !extension->TimerArmed; }) && WaitForIdle());
    EXPECT_EQ(TakeInterfaceEvents(), c.events);
    bool enabled = InterfaceEnabled();
    EXPECT_EQ(enabled, c.enabled);
    if (enabled) {
      HANDLE file = nullptr;
      EXPECT_EQ(Open(u"\\DmaSet2", &file), STATUS_SUCCESS);
      if (file != nullptr) NtClose(file);
    }
    // Back to a detached device for the next case.
    chip->VbusChanged(false);
    ASSERT_TRUE(WaitUntil([&] { return extension->DescriptorSet->DeviceState == UDEV_DEVICE_DETACHED; }));
    if (enabled) { ASSERT_TRUE(WaitForInterfaceEvent(false)); }
  }
}

// Powering down takes the interface away as a link change newer than every work item already
// queued: an "up" item that runs while the device sleeps does not bring it back.
TEST_F(LinkWorkOrderTest, AnUpItemQueuedBeforeAPowerDownLeavesTheInterfaceAwayWhileAsleep) {
  LinkUp();
  ASSERT_FALSE(HasFatalFailure());
  PDEVICE_EXTENSION extension = Extension();
  ASSERT_TRUE(WaitUntil([extension] { return !extension->TimerArmed; }));
  bool removed = false, enabledAsleep = true, arrivalAsleep = true;
  NTSTATUS slept = STATUS_PENDING;
  {
    ScopedWorkItemHold hold;
    EXPECT_EQ(SetConfiguration(1), UsbHandshake::kAck);
    EXPECT_TRUE(WaitUntil([&] { return hold.Held() == 1; })) << "the up item was not queued";
    slept = platform::kernel::power::SleepAndResume(PowerSystemSleeping3, [&] {
      removed = WaitForInterfaceEvent(false);
      hold.ReleaseNewestFirst();
      EXPECT_TRUE(WaitForIdle()) << "the up item did not run";
      enabledAsleep = InterfaceEnabled();
      arrivalAsleep = !NoInterfaceEvent();
    });
  }
  EXPECT_EQ(slept, STATUS_SUCCESS);
  EXPECT_TRUE(removed) << "the power-down took the interface away";
  EXPECT_FALSE(enabledAsleep);
  EXPECT_FALSE(arrivalAsleep);
  // Awake again, the host configures the device anew and the interface comes back.
  chip->VbusChanged(false);
  LinkUp();
}

}  // namespace
}  // namespace tdbuspci::testing
