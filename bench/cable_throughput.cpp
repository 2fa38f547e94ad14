// Raw cable throughput between two processes (bulk OUT and bulk IN of large transfers) against a
// plain local-socket stream between two processes, measured in the same run: rounds of each kind
// taking turns (socket, OUT, IN), each figure the median of its rounds, the slowest and fastest
// beside it.
//
// Usage: cable_throughput [megabytes per round, default 64] [rounds, default 9]
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "bench/round_times.h"
#include "platform/hw/cable/cable_socket.h"
#include "testkit/cable_bulk_stream.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kChunk = 4u << 20;  // bytes per transfer

void WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t k = ::write(fd, p, n);
    if (k <= 0) std::exit(1);
    p += k;
    n -= static_cast<size_t>(k);
  }
}

void ReadAll(int fd, uint8_t* p, size_t n) {
  while (n) {
    ssize_t k = ::read(fd, p, n);
    if (k <= 0) std::exit(1);
    p += k;
    n -= static_cast<size_t>(k);
  }
}

// The plain stream: a child process, forked once before the cable's (a fork marks every page
// of this process copy-on-write, and a round after it would pay a fault per page of its buffers),
// reads a round's bytes and answers one byte at the end of each.
class PlainStream {
 public:
  explicit PlainStream(size_t bytesPerRound) : bytes_(bytesPerRound), buffer_(1u << 20, 0x5A) {
    auto [here, there] = platform::cable::CableSocketPair();
    child_ = ::fork();
    if (child_ == 0) {
      ::close(here);
      for (uint8_t ack = 1;; WriteAll(there, &ack, 1))
        for (size_t done = 0; done < bytes_; done += buffer_.size())
          if (!ReadSome(there, buffer_.data(), buffer_.size())) ::_exit(0);
    }
    ::close(there);
    fd_ = here;
  }
  ~PlainStream() {
    ::close(fd_);
    int status = 0;
    ::waitpid(child_, &status, 0);
  }
  // The seconds of one round.
  double Round() {
    const auto start = Clock::now();
    for (size_t done = 0; done < bytes_; done += buffer_.size()) WriteAll(fd_, buffer_.data(), buffer_.size());
    uint8_t ack;
    ReadAll(fd_, &ack, 1);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  // Reads `n` bytes; false at the end of the stream.
  static bool ReadSome(int fd, uint8_t* p, size_t n) {
    while (n) {
      ssize_t k = ::read(fd, p, n);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }

  size_t bytes_;
  std::vector<uint8_t> buffer_;
  pid_t child_ = -1;
  int fd_ = -1;
};

// A direction's rounds: the MiB/s of each (a round's seconds in `times`) and its CPU seconds per GiB.
struct Direction {
  tdlink::bench::RoundTimes times;
  std::vector<double> cpu;
  bool Add(const std::optional<tdlink::bench::StreamFigures>& figures, double megabytes) {
    if (!figures) return false;
    times.Add(megabytes / figures->megabytesPerSecond);
    cpu.push_back(figures->cpuSecondsPerGiB);
    return true;
  }
  double MedianCpu() const {
    std::vector<double> sorted = cpu;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};

void PrintRate(const char* name, const tdlink::bench::RoundTimes& times, double megabytes, double plain) {
  const double median = megabytes / times.Median();
  std::printf("%s: %8.1f MiB/s (%.1f-%.1f)", name, median, megabytes / times.Percentile(1.0),
              megabytes / times.Percentile(1.0 / static_cast<double>(times.Rounds())));
  if (plain > 0) std::printf("  %.2f of the plain stream", median / plain);
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  if (rounds < 1) rounds = 1;
  PlainStream socket((megabytes < 4 ? 4 : megabytes) / 4 * 4 << 20);
  tdlink::bench::CableBulkRounds cable(megabytes << 20);
  if (!cable.Ready()) {
    std::fprintf(stderr, "the cable did not come up\n");
    return 1;
  }
  const size_t total = cable.BytesPerRound();
  const double mb = static_cast<double>(total) / (1 << 20);
  tdlink::bench::RoundTimes plain;
  Direction out, in;
  for (int round = 0; round < rounds; ++round) {
    plain.Add(socket.Round());
    if (!out.Add(cable.Round(true), mb) || !in.Add(cable.Round(false), mb)) {
      std::fprintf(stderr, "a round failed\n");
      return 1;
    }
  }
  const double plainRate = mb / plain.Median();
  std::printf("transfer size %zu MiB, 4 in flight, %zu MiB a round, the median of %d rounds each (slowest-fastest)\n",
              kChunk >> 20, total >> 20, rounds);
  PrintRate("plain local socket stream", plain, mb, 0);
  std::printf("\n");
  PrintRate("cable bulk OUT           ", out.times, mb, plainRate);
  std::printf(", %.2f CPU s/GiB\n", out.MedianCpu());
  PrintRate("cable bulk IN            ", in.times, mb, plainRate);
  std::printf(", %.2f CPU s/GiB\n", in.MedianCpu());
  return 0;
}
