// Raw cable throughput between two processes (bulk OUT and bulk IN of large transfers) against a
// plain local-socket stream between two processes, measured in the same run.
//
// Usage: cable_throughput [megabytes per direction, default 512]
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/hw/cable/cable_device_port.h"
#include "platform/hw/cable/cable_host_port.h"
#include "platform/hw/cable/cable_socket.h"

using namespace platform::cable;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kChunk = 4u << 20;  // bytes per transfer
constexpr int kInFlight = 4;         // transfers outstanding per direction
constexpr uint16_t kMaxPacket = 1024;
constexpr uint8_t kOutEp = 0x02;
constexpr uint8_t kInEp = 0x81;

// Runs `child` in a forked process on one end of a socket pair and `parent` here on the other;
// answers the seconds `parent` took.
double InTwoProcesses(const std::function<void(int)>& parent, const std::function<void(int)>& child) {
  auto [a, b] = CableSocketPair();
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

// The device of the benchmark: takes every OUT packet and grants its room again; keeps IN data
// queued while `inBytes` remain to be sent.
class BenchDevice : public CableDevicePort::Events {
 public:
  BenchDevice(int fd, size_t inBytes) : port_(fd, UsbSpeed::Super, *this) {
    for (size_t i = 0; i < inBytes / kChunk; ++i) payloads_.emplace_back(kChunk, uint8_t(i));
  }
  void Run() {
    port_.Connect();
    std::unique_lock lock(mutex_);
    gone_.wait(lock, [&] { return disconnected_; });
  }
  void OnBusReset(UsbSpeed) override {
    port_.GrantOut(kOutEp, 4 * kChunk / kMaxPacket);
    for (int i = 0; i < kInFlight; ++i) QueueNextIn();
  }
  void OnOutData(uint8_t ep) override {
    uint32_t taken = 0;
    while (port_.PopOut(ep)) ++taken;
    port_.GrantOut(ep, taken);
  }
  void OnDisconnect() override {
    std::lock_guard lock(mutex_);
    disconnected_ = true;
    gone_.notify_all();
  }

 private:
  void QueueNextIn() {
    std::vector<uint8_t> payload;
    {
      std::lock_guard lock(mutex_);
      if (payloads_.empty()) return;
      payload = std::move(payloads_.back());
      payloads_.pop_back();
    }
    port_.QueueIn(kInEp, std::move(payload), kMaxPacket, false,
                  [this](CableStatus s) {
                    if (s == CableStatus::Success) QueueNextIn();
                  });
  }

  std::mutex mutex_;
  std::condition_variable gone_;
  bool disconnected_ = false;
  std::vector<std::vector<uint8_t>> payloads_;  // built before the clock starts
  CableDevicePort port_;
};

class Attach : public CableHostPort::Events {
 public:
  void OnAttach(UsbSpeed) override {
    std::lock_guard lock(mutex_);
    attached_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return attached_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool attached_ = false;
};

// Keeps kInFlight transfers going until `total` bytes have moved; answers the seconds it took.
double CableTransfers(int fd, size_t total, bool out) {
  Attach events;
  CableHostPort host(fd, UsbSpeed::Super, events);
  events.Wait();
  host.ResetPort();
  std::mutex mutex;
  std::condition_variable done;
  size_t submitted = 0, completed = 0, failures = 0;
  // The payloads exist before the clock starts: the figure is the cable's, not the allocator's.
  std::vector<std::vector<uint8_t>> payloads;
  if (out)
    for (size_t i = 0; i < total / kChunk; ++i) payloads.emplace_back(kChunk, uint8_t(i));
  std::function<void()> submit = [&] {
    // Called with `mutex` held.
    if (submitted >= total) return;
    submitted += kChunk;
    auto finished = [&](CableHostPort::Result r) {
      std::lock_guard lock(mutex);
      failures += r.status != CableStatus::Success || r.actual != kChunk;
      completed += kChunk;
      submit();
      done.notify_all();
    };
    if (out) {
      host.SubmitOut(kOutEp, std::move(payloads[submitted / kChunk - 1]), kMaxPacket, finished);
    } else {
      host.SubmitIn(kInEp, kChunk, kMaxPacket, finished);
    }
  };
  auto start = Clock::now();
  {
    std::unique_lock lock(mutex);
    for (int i = 0; i < kInFlight; ++i) submit();
    done.wait(lock, [&] { return completed >= total; });
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failures) std::fprintf(stderr, "%zu transfers failed\n", failures);
  host.Unplug();
  return seconds;
}

double Cable(size_t total, bool out) {
  double seconds = 0;
  InTwoProcesses([&](int fd) { seconds = CableTransfers(fd, total, out); },
                 [&](int fd) {
                   BenchDevice device(fd, out ? 0 : total);
                   device.Run();
                 });
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  size_t total = (megabytes << 20) / kChunk * kChunk;
  if (total == 0) total = kChunk;
  double mb = static_cast<double>(total) / (1 << 20);

  double plain = mb / SocketStream(total);
  double cableOut = mb / Cable(total, true);
  double cableIn = mb / Cable(total, false);
  std::printf("transfer size %zu MiB, %d in flight, %zu MiB per direction\n", kChunk >> 20,
              kInFlight, total >> 20);
  std::printf("plain local socket stream : %8.1f MiB/s\n", plain);
  std::printf("cable bulk OUT            : %8.1f MiB/s  (%.2f of the plain stream)\n", cableOut,
              cableOut / plain);
  std::printf("cable bulk IN             : %8.1f MiB/s  (%.2f of the plain stream)\n", cableIn,
              cableIn / plain);
  return 0;
}
