#include "wait_deadline.h"

#include "../base/platform_clock.h"

namespace platform::kernel {

std::optional<std::chrono::steady_clock::time_point> RealDeadlineOfTimeout(const LARGE_INTEGER* timeout) {
  if (timeout == nullptr) return std::nullopt;
  if (timeout->QuadPart <= 0) return PlatformClock::RealDeadline(static_cast<ULONGLONG>(-timeout->QuadPart));
  ULONGLONG now = PlatformClock::SystemTime100ns();
  ULONGLONG at = static_cast<ULONGLONG>(timeout->QuadPart);
  return PlatformClock::RealDeadline(at > now ? at - now : 0);
}

}  // namespace platform::kernel
