// The raw cable model's throughput: bulk OUT or bulk IN transfers of 4 MiB, four in flight, between
// the cable's host end in this process and a device end in a child process that takes every OUT
// packet at once and has its IN data queued before the clock starts; the host end sends from and
// receives into buffers of its own made before the clock starts. The figure the data channel
// is held against: what is left once the link drivers and the bridge model are taken away.
#pragma once

#include <cstddef>

namespace tdlink::bench {

struct StreamFigures {
  double megabytesPerSecond = 0;
  // CPU seconds (user and system, both processes) per GiB moved.
  double cpuSecondsPerGiB = 0;
};

// Moves `total` bytes (whole transfers of 4 MiB, at least one) host to device (`out`) or device to
// host. Nothing when a transfer failed.
StreamFigures CableBulkStream(size_t total, bool out);

}  // namespace tdlink::bench
