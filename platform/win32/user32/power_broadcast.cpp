#include "power_broadcast.h"

#include "../../kernel/power_manager_control.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

void Broadcast(WPARAM event) {
  WindowStation::OfComputer().SendToTopLevelWindows(WM_POWERBROADCAST, event, 0, false, false,
                                                    kPowerBroadcastTimeoutMs);
}

// The hooks stay for the life of the process: the power manager may outlive this library's static
// objects.
struct Announcer {
  Announcer() {
    platform::kernel::power::AddPowerHooks(platform::kernel::power::PowerHooks{
        [](SYSTEM_POWER_STATE) {
          Broadcast(PBT_APMQUERYSUSPEND);
          Broadcast(PBT_APMSUSPEND);
        },
        [](SYSTEM_POWER_STATE, bool) {
          Broadcast(PBT_APMRESUMEAUTOMATIC);
          Broadcast(PBT_APMRESUMESUSPEND);
        }});
  }
} announcer;

}  // namespace
}  // namespace platform::win32::user32
