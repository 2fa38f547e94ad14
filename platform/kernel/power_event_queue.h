// The kernel's side of user mode's power event queues (power_syscalls.h): the power manager posts
// an event of a sleep to every queue and waits for the answers. The queues are kept here.
#pragma once

#include "power_syscalls.h"

namespace platform::kernel::power {

// Posts an event of `kind` to every queue and returns once each has answered it, it has been
// closed, or kPowerEventAnswerLimit100ns has passed. `slept` is what PowerEventResume reports.
void PostPowerEventAndWait(POWER_USER_EVENT_KIND kind, SYSTEM_POWER_STATE sleepState, bool slept);

// How long the kernel waits for the answers to an event, in 100 ns units of platform time.
constexpr ULONGLONG kPowerEventAnswerLimit100ns = 60ull * 10000000ull;

}  // namespace platform::kernel::power
