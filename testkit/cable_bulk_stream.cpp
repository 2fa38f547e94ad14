#include "testkit/cable_bulk_stream.h"

#include <malloc.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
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

// What the host end tells the device end over the control socket before and after a round.
constexpr char kOutRound = 'O';  // a round host to device begins
constexpr char kInRound = 'I';   // a round device to host begins: queue its data
constexpr char kRoundEnd = 'E';  // the round is over: answer the CPU seconds used in it
constexpr char kReady = 'R';

bool WriteWhole(int fd, const void* data, size_t n) {
  return ::write(fd, data, n) == static_cast<ssize_t>(n);
}

bool ReadWhole(int fd, void* data, size_t n) {
  auto* p = static_cast<char*>(data);
  while (n != 0) {
    ssize_t k = ::read(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// The device of the measurement: takes every OUT packet and grants its room again; keeps a
// round's IN data queued, four transfers ahead of the host.
class StreamDevice : public CableDevicePort::Events {
 public:
  explicit StreamDevice(int fd) : port_(fd, UsbSpeed::Super, *this) {}
  void Connect() { port_.Connect(); }
  void OnBusReset(UsbSpeed) override { port_.GrantOut(kOutEp, 4 * kChunk / kMaxPacket); }
  void OnOutData(uint8_t ep) override { port_.GrantOut(ep, static_cast<uint32_t>(port_.PopAllOut(ep).size())); }

  // Builds the round's IN data (before the round's clock starts) and queues its first transfers.
  void QueueRound(size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      for (size_t i = 0; i < bytes / kChunk; ++i) payloads_.emplace_back(kChunk, uint8_t(i));
    }
    for (size_t i = 0; i < kInFlight; ++i) QueueNextIn();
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
  std::vector<std::vector<uint8_t>> payloads_;
  CableDevicePort port_;
};

// The child process: serves rounds as the control socket asks until it closes. A round's IN data
// is freed as it leaves and made again before the next round; the C library keeps that memory for
// it (no 4 MiB block of its own mapping, no trimming), so that a round's data is not fresh memory
// and making it costs no first touch of a gigabyte a round.
void ServeRounds(int cableEnd, int control, size_t bytesPerRound) {
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, -1);
  StreamDevice device(cableEnd);
  device.Connect();
  double before = 0;
  for (char command; ReadWhole(control, &command, 1);) {
    if (command == kRoundEnd) {
      const double used = ProcessCpuSeconds() - before;
      if (!WriteWhole(control, &used, sizeof used)) return;
      continue;
    }
    if (command == kInRound) device.QueueRound(bytesPerRound);
    before = ProcessCpuSeconds();
    if (!WriteWhole(control, &kReady, 1)) return;
  }
}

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

}  // namespace

// The cable's host end and the buffers it sends from and receives into, made once: the cable
// moves the bytes straight from and to them, as it does for a host controller's requests. A new
// transfer takes the buffer of the one that just ended.
struct CableBulkRounds::HostEnd {
  explicit HostEnd(int fd) : port(fd, UsbSpeed::Super, events) {
    for (size_t i = 0; i < kInFlight; ++i) buffers.emplace_back(kChunk, uint8_t(i));
  }
  Attach events;
  CableHostPort port;
  std::vector<std::vector<uint8_t>> buffers;
  // A round's bookkeeping; kept here, since the last completion may still hold the lock for a
  // moment after the round's wait has ended.
  std::mutex mutex;
  std::condition_variable done;
};

CableBulkRounds::CableBulkRounds(size_t bytesPerRound)
    : bytesPerRound_(bytesPerRound < kChunk ? kChunk : bytesPerRound / kChunk * kChunk) {
  auto [hostEnd, deviceEnd] = CableSocketPair();
  int control[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, control) != 0) return;
  child_ = ::fork();
  if (child_ == 0) {
    ::close(hostEnd);
    ::close(control[0]);
    ServeRounds(deviceEnd, control[1], bytesPerRound_);
    ::_exit(0);
  }
  ::close(deviceEnd);
  ::close(control[1]);
  control_ = control[0];
  if (child_ < 0) {
    ::close(hostEnd);
    return;
  }
  host_ = std::make_unique<HostEnd>(hostEnd);
  host_->events.Wait();
  host_->port.ResetPort();
  ready_ = Round(true) && Round(false);
}

CableBulkRounds::~CableBulkRounds() {
  if (host_) host_->port.Unplug();
  host_.reset();
  if (control_ >= 0) ::close(control_);
  int status = 0;
  if (child_ > 0) ::waitpid(child_, &status, 0);
}

std::optional<StreamFigures> CableBulkRounds::Round(bool out) {
  const char command = out ? kOutRound : kInRound;
  char ready = 0;
  if (!host_ || !WriteWhole(control_, &command, 1) || !ReadWhole(control_, &ready, 1)) return std::nullopt;
  std::optional<StreamFigures> figures = Move(out);
  double deviceCpu = 0;
  if (!WriteWhole(control_, &kRoundEnd, 1) || !ReadWhole(control_, &deviceCpu, sizeof deviceCpu)) return std::nullopt;
  if (figures) figures->cpuSecondsPerGiB += deviceCpu / (static_cast<double>(bytesPerRound_) / (1u << 30));
  return figures;
}

// Keeps kInFlight transfers going until a round's bytes have moved; this process's CPU only.
std::optional<StreamFigures> CableBulkRounds::Move(bool out) {
  std::mutex& mutex = host_->mutex;
  std::condition_variable& done = host_->done;
  size_t submitted = 0, completed = 0, failures = 0;
  std::function<void(size_t)> submit = [&](size_t slot) {
    // Called with `mutex` held.
    if (submitted >= bytesPerRound_) return;
    submitted += kChunk;
    auto finished = [&, slot](CableHostPort::Result r) {
      std::lock_guard lock(mutex);
      failures += r.status != CableStatus::Success || r.actual != kChunk;
      completed += kChunk;
      submit(slot);
      done.notify_all();
    };
    if (out) {
      host_->port.SubmitOutFrom(kOutEp, host_->buffers[slot], kMaxPacket, finished);
    } else {
      host_->port.SubmitInTo(kInEp, host_->buffers[slot], kMaxPacket, finished);
    }
  };
  const double cpuBefore = ProcessCpuSeconds();
  const auto start = Clock::now();
  {
    std::unique_lock lock(mutex);
    for (size_t i = 0; i < kInFlight; ++i) submit(i);
    done.wait(lock, [&] { return completed >= bytesPerRound_; });
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpuSeconds = ProcessCpuSeconds() - cpuBefore;
  if (failures != 0) {
    std::fprintf(stderr, "%zu transfers failed\n", failures);
    return std::nullopt;
  }
  const double gib = static_cast<double>(bytesPerRound_) / (1u << 30);
  return StreamFigures{static_cast<double>(bytesPerRound_) / (1 << 20) / seconds, cpuSeconds / gib};
}

}  // namespace tdlink::bench
