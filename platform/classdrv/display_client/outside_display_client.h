// The outside display client of the bus driver's virtual displays, a kernel component of the
// computer: it watches for the association interfaces the bus driver registers once the display
// service has associated a link display number with a display slot, serves each such slot
// (slot_connection.h) as a monitor of `host`, and lets the monitor go when the association
// interface is disabled, the slot is detached or the device leaves. A device that comes back and
// is associated again gets its monitors again.
//
// Link display numbers 0 to 15 are watched (the target ids 0x55443300 to 0x5544330F).
//
// The client must end after every bus driver device it served has gone (or after the associations
// were cleared): a device that leaves may still tell its clients so.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "virtual_monitor_host.h"

namespace platform::classdrv {

class SlotConnection;

constexpr ULONG kWatchedDisplayNumbers = 16;

class OutsideDisplayClient {
 public:
  explicit OutsideDisplayClient(VirtualMonitorHost& host);
  ~OutsideDisplayClient();
  OutsideDisplayClient(const OutsideDisplayClient&) = delete;
  OutsideDisplayClient& operator=(const OutsideDisplayClient&) = delete;

  // False when the interface events cannot be watched (nothing is served then).
  bool Watching() const { return queue_ != 0; }
  // The link display numbers whose slots are served now, in ascending order.
  std::vector<ULONG> ServedNumbers();

 private:
  void Post(std::function<void()> work);
  void RunWorker();
  void RunWatcher();
  void Arrived(ULONG number, const std::u16string& name);
  void Removed(ULONG number, const std::u16string& name);

  VirtualMonitorHost& host_;
  ULONG queue_ = 0;

  std::mutex lock_;
  std::condition_variable workArrived_;
  std::deque<std::function<void()>> work_;
  bool ending_ = false;
  // Worker only: the connection of each number, and every connection ever made (kept until the
  // end: the driver may call back into one that left).
  std::map<ULONG, SlotConnection*> active_;
  std::vector<std::unique_ptr<SlotConnection>> all_;

  std::thread worker_;
  std::thread watcher_;
};

}  // namespace platform::classdrv
