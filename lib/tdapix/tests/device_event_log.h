// What a test's manager hears from a device object: its callback only posts each event to this
// log and releases the device, as the manager's does; the test waits for events on its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tdap_api.h"

namespace tdap_test {

struct DeviceEvent {
  ULONG code;
  ULONGLONG param;
  bool operator==(const DeviceEvent&) const = default;
};

class DeviceEventLog {
 public:
  static void Post(void* context, ITandorDevice* device, ULONG event, ULONGLONG param) {
    auto* log = static_cast<DeviceEventLog*>(context);
    {
      std::lock_guard<std::mutex> hold(log->m_lock);
      log->m_events.push_back({event, param});
    }
    log->m_changed.notify_all();
    device->Release();
  }

  // True once `event` has come `count` times in all; false when the deadline passes first.
  bool WaitFor(DeviceEvent event, size_t count = 1, std::chrono::seconds deadline = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, deadline, [&] { return CountLocked(event) >= count; });
  }
  size_t Count(DeviceEvent event) {
    std::lock_guard<std::mutex> hold(m_lock);
    return CountLocked(event);
  }
  std::vector<DeviceEvent> Events() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
  }
  // "code:param" for each event, hexadecimal codes above 0xFF, separated by spaces.
  std::string Describe() {
    std::string text;
    for (const DeviceEvent& e : Events()) {
      char item[48];
      snprintf(item, sizeof(item), e.code > 0xFF ? "%s%lx:%llu" : "%s%lu:%llu", text.empty() ? "" : " ",
               static_cast<unsigned long>(e.code), static_cast<unsigned long long>(e.param));
      text += item;
    }
    return text;
  }

 private:
  size_t CountLocked(DeviceEvent event) const {
    size_t n = 0;
    for (const DeviceEvent& e : m_events) n += e == event ? 1 : 0;
    return n;
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<DeviceEvent> m_events;
};

}  // namespace tdap_test
