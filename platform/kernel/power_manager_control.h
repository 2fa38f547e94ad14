// The platform's own controls beside the Windows interface of power_manager.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <functional>

#include "power_manager.h"

namespace platform::kernel::power {

// The device power state a driver last reported for `device` with PoSetPowerState (D0 until then).
DEVICE_POWER_STATE DevicePowerStateOf(PDEVICE_OBJECT device);
// The system's state: PowerSystemWorking, or the sleeping state while asleep.
SYSTEM_POWER_STATE CurrentSystemPowerState();

struct PowerHooks {
  std::function<void(SYSTEM_POWER_STATE sleepState)> beforeSleep;
  // `slept` is false when a device vetoed the sleep.
  std::function<void(SYSTEM_POWER_STATE sleepState, bool slept)> afterResume;
};
// Hooks run in the order they were added. The number names the hooks for RemovePowerHooks.
ULONG AddPowerHooks(PowerHooks hooks);
void RemovePowerHooks(ULONG id);

// A sleep (PowerSystemSleeping1..3) or hibernation (PowerSystemHibernate) and the resume after it.
// Returns STATUS_SUCCESS, or the status of the query-power request that vetoed the sleep. Called at
// PASSIVE_LEVEL, not from a driver's power path.
NTSTATUS SleepAndResume(SYSTEM_POWER_STATE sleepState, const std::function<void()>& whileAsleep = {});

}  // namespace platform::kernel::power
