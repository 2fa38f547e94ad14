// The one clock of a simulated computer. Every kernel and user-mode time service (interrupt time,
// tick count, timers, relative waits, GetTickCount, timeGetTime, Sleep, system time) reads it.
//
// Platform time runs `TimeScale()` times faster than real time, so the system's 1 s, 2 s and 10 s
// constants stay as written while tests run fast. Changing the scale keeps platform time
// continuous and monotonic. A wait that is already blocked keeps the real deadline it computed.
#pragma once

#include <chrono>

#include "windows_types.h"

namespace platform {

class PlatformClock {
 public:
  // 100 ns units since the computer started (the kernel's interrupt time).
  static ULONGLONG InterruptTime100ns();
  // Milliseconds since the computer started.
  static ULONGLONG MonotonicMilliseconds();
  // UTC system time in FILETIME units (100 ns since 1601-01-01): the real wall-clock time at start
  // plus the scaled time that has passed since.
  static ULONGLONG SystemTime100ns();

  static void SetTimeScale(double scale);
  static double TimeScale();

  // The clock's whole state, so that another process of the same computer runs the same clock:
  // the steady clock is the machine's, shared by its processes.
  struct State {
    long long realAnchorNs = 0;  // steady-clock time of the anchor
    ULONGLONG platformAnchor100ns = 0;
    double scale = 1.0;
    ULONGLONG wallAtStart100ns = 0;
  };
  static State CurrentState();
  static void AdoptState(const State& state);

  // The real time that a platform duration takes at the current scale.
  static std::chrono::nanoseconds RealDuration(ULONGLONG platform100ns);
  // A real steady-clock deadline `platform100ns` of platform time from now.
  static std::chrono::steady_clock::time_point RealDeadline(ULONGLONG platform100ns);
};

// 100 ns units between 1601-01-01 (FILETIME epoch) and 1970-01-01 (Unix epoch).
constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ull;
constexpr ULONGLONG k100nsPerMillisecond = 10000;
constexpr ULONGLONG k100nsPerSecond = 10000000;

}  // namespace platform
