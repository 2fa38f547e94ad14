// The raw cable model's throughput: rounds of bulk OUT or bulk IN transfers of 4 MiB, four in
// flight, between the cable's host end in this process and a device end in a child process that
// takes every OUT packet at once and has a round's IN data queued before the round's clock starts;
// the host end sends from and receives into buffers of its own. The figure the data channel is
// held against: what is left once the link drivers and the bridge model are taken away.
//
// One cable serves every round, and one unmeasured round each way goes first, so that a round
// finds the socket, both ends' packet blocks and the buffers as a channel's round finds its own:
// used before. On this virtual machine the first touch of fresh memory costs 10-25 us a page, so
// a measurement that moves bytes through memory just made measures the allocator, not the cable.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace tdlink::bench {

struct StreamFigures {
  double megabytesPerSecond = 0;
  // CPU seconds (user and system, both processes) per GiB moved.
  double cpuSecondsPerGiB = 0;
};

class CableBulkRounds {
 public:
  // Forks the device end (call it before this process starts threads of its own) and moves one
  // round each way unmeasured. `bytesPerRound`: whole transfers of 4 MiB, at least one.
  explicit CableBulkRounds(size_t bytesPerRound);
  ~CableBulkRounds();
  CableBulkRounds(const CableBulkRounds&) = delete;
  CableBulkRounds& operator=(const CableBulkRounds&) = delete;

  // False when the device end did not come up or a warm-up round failed.
  bool Ready() const { return ready_; }
  size_t BytesPerRound() const { return bytesPerRound_; }
  // One measured round host to device (`out`) or device to host; nothing when a transfer failed.
  std::optional<StreamFigures> Round(bool out);

 private:
  struct HostEnd;
  std::optional<StreamFigures> Move(bool out);

  size_t bytesPerRound_;
  pid_t child_ = -1;
  int control_ = -1;  // this end of the socket that steers the device end's rounds
  std::unique_ptr<HostEnd> host_;
  bool ready_ = false;
};

}  // namespace tdlink::bench
