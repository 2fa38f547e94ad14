// Test helpers for the cable: recorders for both ends' events, and a completion that can be
// waited for with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hw/cable/cable_device_port.h"
#include "platform/hw/cable/cable_host_port.h"

namespace platform::cable::testing {

constexpr auto kDeadline = std::chrono::seconds(20);

// Events as text ("attach 2", "reset 3", "suspend" ...), in arrival order.
class EventLog {
 public:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  // Waits until `event` has happened `times` times.
  bool WaitFor(const std::string& event, size_t times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return CountLocked(event) >= times; });
  }
  bool Saw(const std::string& event) {
    std::lock_guard lock(mutex_);
    return CountLocked(event) > 0;
  }

 private:
  size_t CountLocked(const std::string& event) const {
    size_t n = 0;
    for (const auto& e : events_) n += e == event;
    return n;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

class HostLog : public CableHostPort::Events, public EventLog {
 public:
  void OnAttach(UsbSpeed speed) override { Add("attach " + std::to_string(int(speed))); }
  void OnDetach() override { Add("detach"); }
  void OnRemoteWakeup() override { Add("remote wakeup"); }
};

class DeviceLog : public CableDevicePort::Events, public EventLog {
 public:
  void OnLinkUp(UsbSpeed speed) override { Add("link up " + std::to_string(int(speed))); }
  void OnBusReset(UsbSpeed speed) override { Add("reset " + std::to_string(int(speed))); }
  void OnSuspend() override { Add("suspend"); }
  void OnResume() override { Add("resume"); }
  void OnDisconnect() override { Add("disconnect"); }
  void OnPluggedBack() override { Add("plugged back"); }
  void OnControlStatusStage() override { Add("status stage"); }
  void OnOutData(uint8_t ep) override { Add("out " + std::to_string(ep)); }
  void OnSetup(const SetupBytes& setup, std::vector<uint8_t> data) override {
    Add("setup");
    std::function<void(const SetupBytes&, const std::vector<uint8_t>&)> answer;
    {
      std::lock_guard lock(mutex_);
      answer = onSetup_;
    }
    if (answer) answer(setup, data);
  }
  void AnswerSetup(std::function<void(const SetupBytes&, const std::vector<uint8_t>&)> answer) {
    std::lock_guard lock(mutex_);
    onSetup_ = std::move(answer);
  }

 private:
  std::mutex mutex_;
  std::function<void(const SetupBytes&, const std::vector<uint8_t>&)> onSetup_;
};

// A completion to hand to a transfer and wait for.
template <class Result>
class Awaited {
 public:
  std::function<void(Result)> Callback() {
    auto promise = promise_;
    return [promise](Result r) { promise->set_value(std::move(r)); };
  }
  bool Ready() { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // The result, or a failure when it does not come within the deadline.
  Result Get() {
    if (future_.wait_for(kDeadline) != std::future_status::ready) {
      ADD_FAILURE() << "the transfer did not complete";
      return Result{};
    }
    return future_.get();
  }

 private:
  std::shared_ptr<std::promise<Result>> promise_ = std::make_shared<std::promise<Result>>();
  std::future<Result> future_ = promise_->get_future();
};

using HostTransfer = Awaited<CableHostPort::Result>;
using DeviceSend = Awaited<CableStatus>;

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

}  // namespace platform::cable::testing
