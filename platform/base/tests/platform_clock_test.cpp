#include "platform/base/platform_clock.h"

#include <gtest/gtest.h>

using platform::PlatformClock;

namespace {

class PlatformClockTest : public ::testing::Test {
 protected:
  void TearDown() override { PlatformClock::SetTimeScale(1.0); }
};

TEST_F(PlatformClockTest, RealDurationDividesByTheScale) {
  PlatformClock::SetTimeScale(100.0);
  EXPECT_EQ(PlatformClock::RealDuration(10 * platform::k100nsPerSecond), std::chrono::milliseconds(100));
  PlatformClock::SetTimeScale(1.0);
  EXPECT_EQ(PlatformClock::RealDuration(platform::k100nsPerMillisecond), std::chrono::milliseconds(1));
}

TEST_F(PlatformClockTest, StaysMonotonicWhenTheScaleChanges) {
  ULONGLONG previous = PlatformClock::InterruptTime100ns();
  for (double scale : {1000.0, 1.0, 50.0, 0.5, 1.0}) {
    PlatformClock::SetTimeScale(scale);
    ULONGLONG now = PlatformClock::InterruptTime100ns();
    EXPECT_GE(now, previous) << "scale " << scale;
    previous = now;
  }
}

TEST_F(PlatformClockTest, ARaisedScaleRunsPlatformTimeAhead) {
  PlatformClock::SetTimeScale(10000.0);
  auto realStart = std::chrono::steady_clock::now();
  ULONGLONG start = PlatformClock::InterruptTime100ns();
  // Spin on an observable event (platform time passing 5 s), not on a sleep.
  while (PlatformClock::InterruptTime100ns() - start < 5 * platform::k100nsPerSecond) {
  }
  auto realElapsed = std::chrono::steady_clock::now() - realStart;
  // 5 s of platform time at 10000x is 0.5 ms of real time; anything below 5 s proves the scale.
  EXPECT_LT(realElapsed, std::chrono::seconds(5));
}

TEST_F(PlatformClockTest, SystemTimeIsAfterTheFileTimeEpochOfUnix) {
  EXPECT_GT(PlatformClock::SystemTime100ns(), platform::kFileTimeUnixEpoch);
  EXPECT_EQ(PlatformClock::MonotonicMilliseconds(), PlatformClock::InterruptTime100ns() / 10000);
}

TEST_F(PlatformClockTest, RefusesANonPositiveScale) {
  EXPECT_THROW(PlatformClock::SetTimeScale(0.0), std::invalid_argument);
  EXPECT_THROW(PlatformClock::SetTimeScale(-2.0), std::invalid_argument);
}

}  // namespace
