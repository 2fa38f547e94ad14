// The throughput limiter of the frame sender: on a SuperSpeed link with a ThroughPut limit below
// 0xFFFF, every region sent is measured, and while the measured rate is above the limit the next
// region goes out without JPEG.
#pragma once

#include <wdm.h>

// The limiter's state after `bytes` were sent between the interrupt times `start` and `now` (100 ns
// units): 1 (the next region is sent raw) when no time passed or when bytes x 10 / elapsed, the rate
// in bytes a microsecond (MB/s), is above `limit`; else 0.
UCHAR ThroughputStateAfter(ULONGLONG start, ULONGLONG now, ULONG bytes, ULONG limit);
