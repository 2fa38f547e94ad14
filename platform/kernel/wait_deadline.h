// The time-out of a system call that waits (NtGetPlugPlayEvent, NtGetPowerEvent) as the real
// deadline of a wait on the platform clock.
#pragma once

#include <chrono>
#include <optional>

#include "kernel_types.h"

namespace platform::kernel {

// As NtWaitForSingleObject reads its time-out: null waits without limit (nullopt), a negative value
// is relative in 100 ns units, zero polls, and a positive value is an absolute system time.
std::optional<std::chrono::steady_clock::time_point> RealDeadlineOfTimeout(const LARGE_INTEGER* timeout);

}  // namespace platform::kernel
