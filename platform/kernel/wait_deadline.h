// The time-out of a system call that waits (NtGetPlugPlayEvent, NtGetPowerEvent) as the real
// deadline of a wait on the platform clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "dispatcher_control.h"
#include "kernel_types.h"

namespace platform::kernel {

// As NtWaitForSingleObject reads its time-out: null waits without limit (nullopt), a negative value
// is relative in 100 ns units, zero polls, and a positive value is an absolute system time.
std::optional<std::chrono::steady_clock::time_point> RealDeadlineOfTimeout(const LARGE_INTEGER* timeout);

// The wait of an event-queue call (the caller holds `guard`, the queues' lock, and a UserWaitScope):
// until `queue` (with `closed` and a deque `events`) has an event, is closed, or the caller's
// user-mode waits are aborted; then takes the oldest event into `*event`.
template <typename Queue, typename Event>
NTSTATUS TakeOldestEvent(std::unique_lock<std::mutex>& guard, std::condition_variable& changed, Queue& queue,
                         const LARGE_INTEGER* timeout, Event* event) {
  auto ready = [&] { return queue.closed || !queue.events.empty() || UserWaitsAborted(); };
  auto deadline = RealDeadlineOfTimeout(timeout);
  if (!deadline)
    changed.wait(guard, ready);
  else if (!changed.wait_until(guard, *deadline, ready))
    return STATUS_TIMEOUT;
  if (UserWaitsAborted()) return STATUS_THREAD_IS_TERMINATING;
  if (queue.closed) return STATUS_INVALID_HANDLE;
  *event = queue.events.front();
  queue.events.pop_front();
  return STATUS_SUCCESS;
}

}  // namespace platform::kernel
