#include "testkit/cable_bulk_stream.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "platform/hw/cable/cable_device_port.h"
#include "platform/hw/cable/cable_host_port.h"
#include "platform/hw/cable/cable_socket.h"
#include "testkit/process_cpu_time.h"

namespace tdlink::bench {

using namespace platform::cable;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kChunk = 4u << 20;  // bytes per transfer
constexpr size_t kInFlight = 4;      // transfers outstanding per direction
constexpr uint16_t kMaxPacket = 1024;
constexpr uint8_t kOutEp = 0x02;
constexpr uint8_t kInEp = 0x81;

// The device of the measurement: takes every OUT packet and grants its room again; keeps IN data
// queued while `inBytes` remain to be sent.
class StreamDevice : public CableDevicePort::Events {
 public:
  StreamDevice(int fd, size_t inBytes) : port_(fd, UsbSpeed::Super, *this) {
    for (size_t i = 0; i < inBytes / kChunk; ++i) payloads_.emplace_back(kChunk, uint8_t(i));
  }
  void Run() {
    port_.Connect();
    gone_.get_future().wait();
  }
  void OnBusReset(UsbSpeed) override {
    port_.GrantOut(kOutEp, 4 * kChunk / kMaxPacket);
    for (size_t i = 0; i < kInFlight; ++i) QueueNextIn();
  }
  void OnOutData(uint8_t ep) override { port_.GrantOut(ep, static_cast<uint32_t>(port_.PopAllOut(ep).size())); }
  void OnDisconnect() override {
    if (!disconnected_.exchange(true)) gone_.set_value();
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
    port_.QueueIn(kInEp, std::move(payload), kMaxPacket, false, [this](CableStatus s) {
      if (s == CableStatus::Success) QueueNextIn();
    });
  }

  std::mutex mutex_;
  std::promise<void> gone_;
  std::atomic<bool> disconnected_{false};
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

// What the host end measured: the seconds from the first submission to the last completion, and
// the CPU seconds this process used meanwhile.
struct HostFigures {
  double seconds = 0;
  double cpuSeconds = 0;
  bool whole = false;
};

// Keeps kInFlight transfers going until `total` bytes have moved.
HostFigures HostTransfers(int fd, size_t total, bool out) {
  Attach events;
  CableHostPort host(fd, UsbSpeed::Super, events);
  events.Wait();
  host.ResetPort();
  std::mutex mutex;
  std::condition_variable done;
  size_t submitted = 0, completed = 0, failures = 0;
  // The buffers exist, their pages touched, before the clock starts, and the cable moves the bytes
  // straight from and to them, as it does for a host controller's requests: the figure is the
  // cable's, not the allocator's. An IN transfer takes the buffer of the one that just ended.
  std::vector<std::vector<uint8_t>> buffers;
  for (size_t i = 0; i < (out ? total / kChunk : kInFlight); ++i) buffers.emplace_back(kChunk, uint8_t(i));
  std::function<void(size_t)> submit = [&](size_t slot) {
    // Called with `mutex` held.
    if (submitted >= total) return;
    if (out) slot = submitted / kChunk;
    submitted += kChunk;
    auto finished = [&, slot](CableHostPort::Result r) {
      std::lock_guard lock(mutex);
      failures += r.status != CableStatus::Success || r.actual != kChunk;
      completed += kChunk;
      submit(slot);
      done.notify_all();
    };
    if (out) {
      host.SubmitOutFrom(kOutEp, buffers[slot], kMaxPacket, finished);
    } else {
      host.SubmitInTo(kInEp, buffers[slot], kMaxPacket, finished);
    }
  };
  HostFigures figures;
  const double cpuBefore = ProcessCpuSeconds();
  const auto start = Clock::now();
  {
    std::unique_lock lock(mutex);
    for (size_t i = 0; i < kInFlight; ++i) submit(i);
    done.wait(lock, [&] { return completed >= total; });
  }
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.cpuSeconds = ProcessCpuSeconds() - cpuBefore;
  figures.whole = failures == 0;
  if (failures) std::fprintf(stderr, "%zu transfers failed\n", failures);
  host.Unplug();
  return figures;
}

}  // namespace

StreamFigures CableBulkStream(size_t total, bool out) {
  total = total < kChunk ? kChunk : total / kChunk * kChunk;
  auto [hostEnd, deviceEnd] = CableSocketPair();
  int cpu[2];
  if (::pipe(cpu) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(hostEnd);
    ::close(cpu[0]);
    double used = 0;
    {
      StreamDevice device(deviceEnd, out ? 0 : total);
      // The device's CPU from its connect to the host's unplug, its payloads already built.
      const double before = ProcessCpuSeconds();
      device.Run();
      used = ProcessCpuSeconds() - before;
    }
    ::_exit(::write(cpu[1], &used, sizeof used) == sizeof used ? 0 : 1);
  }
  ::close(deviceEnd);
  ::close(cpu[1]);
  HostFigures host = HostTransfers(hostEnd, total, out);
  double deviceCpu = 0;
  bool reported = ::read(cpu[0], &deviceCpu, sizeof deviceCpu) == sizeof deviceCpu;
  ::close(cpu[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  StreamFigures figures;
  if (!host.whole || !reported || host.seconds <= 0) return figures;
  const double gib = static_cast<double>(total) / (1u << 30);
  figures.megabytesPerSecond = static_cast<double>(total) / (1 << 20) / host.seconds;
  figures.cpuSecondsPerGiB = (host.cpuSeconds + deviceCpu) / gib;
  return figures;
}

}  // namespace tdlink::bench
