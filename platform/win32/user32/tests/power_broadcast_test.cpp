#include "platform/win32/user32/power_broadcast.h"

#include <gtest/gtest.h>

#include "platform/kernel/power_manager_control.h"
#include "platform/win32/user32/device_notification_types.h"
#include "platform/win32/user32/tests/message_recorder.h"
#include "platform/win32/user32/tests/test_bus_fixture.h"

using namespace user32_test;

namespace {

SeenMessage Power(WPARAM event) { return SeenMessage{WM_POWERBROADCAST, event, 0}; }

class PowerBroadcastTest : public TestBusFixture {};

// Top-level windows are told of the suspend before the devices go down and of the resume once they
// are back, also when a device refused the sleep; a window's refusal does not stop it.
TEST_F(PowerBroadcastTest, SleepAndResumeAreBroadcastInOrder) {
  const std::vector<SeenMessage> suspend{Power(PBT_APMQUERYSUSPEND), Power(PBT_APMSUSPEND)};
  const std::vector<SeenMessage> all{Power(PBT_APMQUERYSUSPEND), Power(PBT_APMSUSPEND), Power(PBT_APMRESUMEAUTOMATIC),
                                     Power(PBT_APMRESUMESUSPEND)};
  struct Case {
    const char* what;
    SYSTEM_POWER_STATE state;
    NTSTATUS deviceAnswer;
    bool windowRefuses;
    NTSTATUS expected;
  } cases[] = {
      {"sleep", PowerSystemSleeping3, STATUS_SUCCESS, false, STATUS_SUCCESS},
      {"hibernation a window would refuse", PowerSystemHibernate, STATUS_SUCCESS, true, STATUS_SUCCESS},
      {"a device vetoes", PowerSystemSleeping1, STATUS_UNSUCCESSFUL, false, STATUS_UNSUCCESSFUL},
  };
  PlugChild(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageRecordingWindow window({WM_POWERBROADCAST});
    MessageRecordingWindow messageOnly({WM_POWERBROADCAST}, HWND_MESSAGE);
    if (c.windowRefuses) window.Answer(WM_POWERBROADCAST, BROADCAST_QUERY_DENY);
    pnp_test::Behaviour().queryPower = c.deviceAnswer;

    std::optional<std::vector<SeenMessage>> whileAsleep;
    EXPECT_EQ(platform::kernel::power::SleepAndResume(c.state, [&] { whileAsleep = window.Seen(); }), c.expected);
    std::optional<std::vector<SeenMessage>> toldBeforeSleeping;
    if (NT_SUCCESS(c.expected)) toldBeforeSleeping = suspend;
    EXPECT_EQ(whileAsleep, toldBeforeSleeping);
    EXPECT_EQ(window.Seen(), all);
    EXPECT_TRUE(messageOnly.Seen().empty());
  }
  UnplugChild(1);
}

}  // namespace
