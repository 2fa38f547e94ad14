// A recipient of device events for tests: it keeps a copy of every broadcast structure it was
// handed (as a window's WM_DEVICECHANGE or a service's device event) and answers each event from a
// table, TRUE by default; and a hidden window on a pumping thread of its own that records so.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/user32/device_notification_types.h"
#include "platform/win32/user32/tests/window_test_support.h"

namespace user32_test {

struct SeenDeviceEvent {
  UINT event = 0;
  std::vector<BYTE> data;  // the broadcast structure, dbch_size bytes

  template <class T>
  const T& As() const {
    return *reinterpret_cast<const T*>(data.data());
  }
};

class DeviceEventRecorder {
 public:
  // Records `event` with a copy of the structure at `data` (null: none) and gives the answer.
  LRESULT Take(UINT event, const void* data) {
    SeenDeviceEvent seen{event, {}};
    if (data != nullptr) {
      const auto* header = static_cast<const DEV_BROADCAST_HDR*>(data);
      seen.data.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + header->dbch_size);
    }
    std::function<void()> action;
    LRESULT answer = TRUE;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (auto it = actions_.find(event); it != actions_.end()) action = it->second;
      if (auto it = answers_.find(event); it != answers_.end()) answer = it->second;
    }
    if (action) action();  // before the event counts as seen, so that a waiter sees what it did
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(std::move(seen));
    arrived_.notify_all();
    return answer;
  }
  void Answer(UINT event, LRESULT answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answers_[event] = answer;
  }
  // Runs `action` inside the recipient's handler of `event`, before it answers.
  void OnEvent(UINT event, std::function<void()> action) {
    std::lock_guard<std::mutex> guard(lock_);
    actions_[event] = std::move(action);
  }
  std::vector<SeenDeviceEvent> Seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }
  // Waits until `count` events have come (or a generous deadline has passed) and returns them.
  std::vector<SeenDeviceEvent> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    arrived_.wait_for(guard, std::chrono::seconds(20), [&] { return seen_.size() >= count; });
    return seen_;
  }
  std::vector<UINT> Events() {
    std::vector<UINT> events;
    for (const SeenDeviceEvent& s : Seen()) events.push_back(s.event);
    return events;
  }
  // A window procedure part that records WM_DEVICECHANGE.
  Handler WindowHandler() {
    return [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
      if (message != WM_DEVICECHANGE) return std::nullopt;
      return Take(static_cast<UINT>(wParam), reinterpret_cast<const void*>(lParam));
    };
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<SeenDeviceEvent> seen_;
  std::map<UINT, LRESULT> answers_;
  std::map<UINT, std::function<void()>> actions_;
};

// A window (top-level by default, message-only with HWND_MESSAGE) whose thread pumps until the
// object goes.
class RecordingWindow {
 public:
  explicit RecordingWindow(HWND parent = nullptr) {
    thread_ = WindowThread::Pumping([this, parent] { return MakeWindow(&handler_, u"", parent); });
  }
  ~RecordingWindow() { thread_->Quit(); }
  HWND Hwnd() const { return thread_->Hwnd(); }
  DeviceEventRecorder& Recorder() { return recorder_; }

 private:
  DeviceEventRecorder recorder_;
  Handler handler_ = recorder_.WindowHandler();
  std::unique_ptr<WindowThread> thread_;
};

}  // namespace user32_test
