#include "platform_clock.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Platform time is piecewise linear in real time: from the anchor on it runs at `scale`.
struct ClockState {
  std::mutex lock;
  SteadyClock::time_point realAnchor = SteadyClock::now();
  ULONGLONG platformAnchor100ns = 0;
  double scale = InitialScale();
  ULONGLONG wallAtStart100ns = WallNow100ns();

  static double InitialScale() {
    const char* text = std::getenv("TDLINK_TIME_SCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    return (end != text && value > 0) ? value : 1.0;
  }

  static ULONGLONG WallNow100ns() {
    auto sinceUnix = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceUnix).count();
    return kFileTimeUnixEpoch + static_cast<ULONGLONG>(ns / 100);
  }

  ULONGLONG NowLocked() const {
    auto realNs = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - realAnchor).count();
    return platformAnchor100ns + static_cast<ULONGLONG>(static_cast<double>(realNs) * scale / 100.0);
  }
};

ClockState& TheClock() {
  static ClockState state;
  return state;
}

}  // namespace

ULONGLONG PlatformClock::InterruptTime100ns() {
  ClockState& s = TheClock();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.NowLocked();
}

ULONGLONG PlatformClock::MonotonicMilliseconds() { return InterruptTime100ns() / k100nsPerMillisecond; }

ULONGLONG PlatformClock::SystemTime100ns() {
  ClockState& s = TheClock();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.wallAtStart100ns + s.NowLocked();
}

void PlatformClock::SetTimeScale(double scale) {
  if (!(scale > 0)) throw std::invalid_argument("the time scale must be positive");
  ClockState& s = TheClock();
  std::lock_guard<std::mutex> guard(s.lock);
  s.platformAnchor100ns = s.NowLocked();
  s.realAnchor = SteadyClock::now();
  s.scale = scale;
}

PlatformClock::State PlatformClock::CurrentState() {
  ClockState& s = TheClock();
  std::lock_guard<std::mutex> guard(s.lock);
  PlatformClock::State state;
  state.realAnchorNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(s.realAnchor.time_since_epoch()).count();
  state.platformAnchor100ns = s.platformAnchor100ns;
  state.scale = s.scale;
  state.wallAtStart100ns = s.wallAtStart100ns;
  return state;
}

void PlatformClock::AdoptState(const PlatformClock::State& state) {
  if (!(state.scale > 0)) throw std::invalid_argument("the time scale must be positive");
  ClockState& s = TheClock();
  std::lock_guard<std::mutex> guard(s.lock);
  s.realAnchor = SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::nanoseconds(state.realAnchorNs)));
  s.platformAnchor100ns = state.platformAnchor100ns;
  s.scale = state.scale;
  s.wallAtStart100ns = state.wallAtStart100ns;
}

double PlatformClock::TimeScale() {
  ClockState& s = TheClock();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.scale;
}

std::chrono::nanoseconds PlatformClock::RealDuration(ULONGLONG platform100ns) {
  double realNs = static_cast<double>(platform100ns) * 100.0 / TimeScale();
  // Clamp far-future waits (INFINITE-like values) instead of overflowing.
  constexpr double kMaxNs = 1e18;
  return std::chrono::nanoseconds(static_cast<long long>(realNs > kMaxNs ? kMaxNs : realNs));
}

SteadyClock::time_point PlatformClock::RealDeadline(ULONGLONG platform100ns) {
  return SteadyClock::now() + RealDuration(platform100ns);
}

}  // namespace platform
