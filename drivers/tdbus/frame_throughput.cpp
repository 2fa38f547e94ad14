#include "frame_throughput.h"

UCHAR ThroughputStateAfter(ULONGLONG start, ULONGLONG now, ULONG bytes, ULONG limit) {
  if (now <= start) return 1;
  const ULONGLONG rate = static_cast<ULONGLONG>(bytes) * 10 / (now - start);
  return rate > limit ? 1 : 0;
}
