// The throughput limiter's verdict after one region: bytes over the time the send took, against
// the limit in MB/s.
#include <gtest/gtest.h>

#include "drivers/tdbus/frame_throughput.h"

namespace {

struct ThroughputCase {
  const char* what;
  ULONGLONG start, now;
  ULONG bytes, limit;
  UCHAR state;
};

TEST(FrameThroughput, TheNextRegionGoesRawWhenNoTimePassedOrTheRateIsAboveTheLimit) {
  const ThroughputCase cases[] = {
      {"no time passed", 5000, 5000, 100, 0xFFFE, 1},
      {"the clock read earlier than the start", 5000, 4000, 100, 0xFFFE, 1},
      // 1,000,000 bytes in 10,000 units (1 ms): 1000 bytes a microsecond.
      {"above the limit", 0, 10000, 1000000, 999, 1},
      {"at the limit", 0, 10000, 1000000, 1000, 0},
      {"below the limit", 0, 10000, 1000000, 1001, 0},
      {"the rate is rounded down", 0, 3, 1, 3, 0},
      {"no bytes", 100, 200, 0, 0, 0},
      {"the largest region over one unit", 7, 8, 0xFFFFFFFF, 0xFFFE, 1},
  };
  for (const ThroughputCase& c : cases)
    EXPECT_EQ(ThroughputStateAfter(c.start, c.now, c.bytes, c.limit), c.state) << c.what;
}

}  // namespace
