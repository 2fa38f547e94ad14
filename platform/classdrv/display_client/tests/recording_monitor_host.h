// A display model of the least kind for the outside display client's tests and benchmark: each
// monitor asked for is a frame buffer of its largest mode (turned for a rotation of 90 or 270, and
// made anew by a change), its device key a registry key made for it; a test draws into it as the
// compositor would and sees every monitor added, changed and removed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/classdrv/display_client/virtual_monitor_host.h"

namespace platform::classdrv::testing {

struct RecordedMonitor {
  ULONG id = 0;
  VirtualMonitorRequest request;
  ULONG width = 0, height = 0;
  std::u16string deviceKey;
};

class RecordingMonitorHost : public VirtualMonitorHost {
 public:
  bool AddMonitor(const VirtualMonitorRequest& request, VirtualMonitorSink* sink, ULONG* monitor,
                  VirtualMonitorSurface* surface, std::u16string* deviceKey) override;
  bool ChangeMonitor(ULONG monitor, bool duplicate, ULONG rotation, VirtualMonitorSurface* surface) override;
  void RemoveMonitor(ULONG monitor) override;

  // The monitors on the desktop now, oldest first.
  std::vector<RecordedMonitor> Monitors();
  size_t AddCount();
  size_t RemoveCount();
  size_t ChangeCount();
  // Fills [left, right) x [top, bottom) of monitor `id` with `pixel` and reports it to its sink;
  // false when there is no such monitor.
  bool Draw(ULONG id, LONG left, LONG top, LONG right, LONG bottom, ULONG pixel);
  // The pixel at (x, y) of monitor `id` (0 when there is none).
  ULONG Pixel(ULONG id, ULONG x, ULONG y);

 private:
  struct Monitor {
    RecordedMonitor record;
    VirtualMonitorSink* sink = nullptr;
    std::vector<ULONG> pixels;
  };
  Monitor* FindLocked(ULONG id);
  // Sizes the monitor's frame buffer for its request's largest mode and rotation.
  static void SizeLocked(Monitor& m);
  static VirtualMonitorSurface SurfaceOf(Monitor& m);

  std::mutex lock_;
  std::vector<Monitor> monitors_;
  ULONG nextId_ = 1;
  size_t adds_ = 0, removes_ = 0, changes_ = 0;
};

// The little-endian bytes of `words`, 32-bit fields as the link carries them.
inline std::vector<uint8_t> Le32(std::initializer_list<ULONG> words) {
  std::vector<uint8_t> bytes;
  for (ULONG w : words)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(w >> shift));
  return bytes;
}

}  // namespace platform::classdrv::testing
