// Raw cable throughput between two processes (bulk OUT and bulk IN of large transfers) against a
// plain local-socket stream between two processes, measured in the same run.
//
// Usage: cable_throughput [megabytes per direction, default 512]
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/hw/cable/cable_socket.h"
#include "testkit/cable_bulk_stream.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kChunk = 4u << 20;  // bytes per transfer

// Runs `child` in a forked process on one end of a socket pair and `parent` here on the other;
// answers the seconds `parent` took.
double InTwoProcesses(const std::function<void(int)>& parent, const std::function<void(int)>& child) {
  auto [a, b] = platform::cable::CableSocketPair();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(a);
    child(b);
    ::_exit(0);
  }
  ::close(b);
  auto start = Clock::now();
  parent(a);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return seconds;
}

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

// The plain stream: the sender writes `total` bytes, the receiver answers one byte at the end.
double SocketStream(size_t total) {
  std::vector<uint8_t> buffer(1u << 20, 0x5A);
  return InTwoProcesses(
      [&](int fd) {
        for (size_t done = 0; done < total; done += buffer.size())
          WriteAll(fd, buffer.data(), buffer.size());
        uint8_t ack;
        ReadAll(fd, &ack, 1);
        ::close(fd);
      },
      [&](int fd) {
        for (size_t done = 0; done < total; done += buffer.size())
          ReadAll(fd, buffer.data(), buffer.size());
        uint8_t ack = 1;
        WriteAll(fd, &ack, 1);
        ::close(fd);
      });
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  size_t total = (megabytes << 20) / kChunk * kChunk;
  if (total == 0) total = kChunk;
  double mb = static_cast<double>(total) / (1 << 20);

  double plain = mb / SocketStream(total);
  tdlink::bench::StreamFigures out = tdlink::bench::CableBulkStream(total, true);
  tdlink::bench::StreamFigures in = tdlink::bench::CableBulkStream(total, false);
  std::printf("transfer size %zu MiB, 4 in flight, %zu MiB per direction\n", kChunk >> 20, total >> 20);
  std::printf("plain local socket stream : %8.1f MiB/s\n", plain);
  std::printf("cable bulk OUT            : %8.1f MiB/s  (%.2f of the plain stream), %.2f CPU s/GiB\n",
              out.megabytesPerSecond, out.megabytesPerSecond / plain, out.cpuSecondsPerGiB);
  std::printf("cable bulk IN             : %8.1f MiB/s  (%.2f of the plain stream), %.2f CPU s/GiB\n",
              in.megabytesPerSecond, in.megabytesPerSecond / plain, in.cpuSecondsPerGiB);
  return 0;
}
