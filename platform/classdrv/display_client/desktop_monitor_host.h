// The computer's desktop as the outside display client's monitor host: each monitor asked for is a
// monitor of the display model (display_targets.h) named by its target id, its frame buffer the
// model's, which the compositor fills. A thread of the host composes every monitor at the
// display's refresh and tells the monitor's sink what changed, and of a frame buffer the model made
// anew (after a mode change of the monitor).
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "virtual_monitor_host.h"

namespace platform::win32::user32 {
class SharedSurface;
}

namespace platform::classdrv {

class DesktopMonitorHost : public VirtualMonitorHost {
 public:
  // `refresh`: how often each monitor is composed (real time).
  explicit DesktopMonitorHost(std::chrono::milliseconds refresh = std::chrono::milliseconds(16));
  ~DesktopMonitorHost() override;
  DesktopMonitorHost(const DesktopMonitorHost&) = delete;
  DesktopMonitorHost& operator=(const DesktopMonitorHost&) = delete;

  bool AddMonitor(const VirtualMonitorRequest& request, VirtualMonitorSink* sink, ULONG* monitor,
                  VirtualMonitorSurface* surface, std::u16string* deviceKey) override;
  bool ChangeMonitor(ULONG monitor, bool duplicate, ULONG rotation, VirtualMonitorSurface* surface) override;
  void RemoveMonitor(ULONG monitor) override;

 private:
  struct Monitor {
    VirtualMonitorSink* sink = nullptr;
    std::shared_ptr<win32::user32::SharedSurface> frameBuffer;
    // Buffers the model replaced, kept until the client can no longer read them (the next change
    // or the removal).
    std::vector<std::shared_ptr<win32::user32::SharedSurface>> retired;
  };
  void RunComposer();
  void ComposeOne(ULONG target);

  const std::chrono::milliseconds refresh_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<ULONG, Monitor> monitors_;  // by target id
  ULONG composing_ = 0;                // the target being composed and reported, 0 for none
  bool ending_ = false;
  std::thread composer_;
};

}  // namespace platform::classdrv
