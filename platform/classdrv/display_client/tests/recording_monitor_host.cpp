#include "platform/classdrv/display_client/tests/recording_monitor_host.h"

#include <algorithm>

#include <wdm.h>

#include "platform/kernel/registry_key_control.h"

namespace platform::classdrv::testing {

void RecordingMonitorHost::SizeLocked(Monitor& m) {
  const std::vector<VirtualMonitorMode>& modes = m.record.request.modes;
  const VirtualMonitorMode largest = *std::max_element(
      modes.begin(), modes.end(),
      [](const VirtualMonitorMode& a, const VirtualMonitorMode& b) { return a.width * a.height < b.width * b.height; });
  const bool turned = (m.record.request.rotation & 1) != 0;
  m.record.width = turned ? largest.height : largest.width;
  m.record.height = turned ? largest.width : largest.height;
  m.pixels.assign(static_cast<size_t>(m.record.width) * m.record.height, 0);
}

VirtualMonitorSurface RecordingMonitorHost::SurfaceOf(Monitor& m) {
  return VirtualMonitorSurface{m.pixels.data(), m.record.width, m.record.height, m.record.width * 4, 32};
}

bool RecordingMonitorHost::AddMonitor(const VirtualMonitorRequest& request, VirtualMonitorSink* sink, ULONG* monitor,
                                      VirtualMonitorSurface* surface, std::u16string* deviceKey) {
  if (request.modes.empty()) return false;
  std::lock_guard guard(lock_);
  Monitor m;
  m.record.id = nextId_++;
  m.record.request = request;
  SizeLocked(m);
  std::u16string number;
  for (char c : std::to_string(m.record.id)) number += static_cast<char16_t>(c);
  m.record.deviceKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{VirtualMonitors}\\" + number;
  HANDLE key = nullptr;
  if (platform::kernel::OpenKeyByPath(m.record.deviceKey.c_str(), KEY_ALL_ACCESS,
                                      platform::kernel::KeyPathCreation::kCreateAll, &key) == STATUS_SUCCESS)
    ZwClose(key);
  m.sink = sink;
  *monitor = m.record.id;
  *deviceKey = m.record.deviceKey;
  monitors_.push_back(std::move(m));
  *surface = SurfaceOf(monitors_.back());
  ++adds_;
  return true;
}

bool RecordingMonitorHost::ChangeMonitor(ULONG monitor, bool duplicate, ULONG rotation, VirtualMonitorSurface* surface) {
  std::lock_guard guard(lock_);
  Monitor* m = FindLocked(monitor);
  if (m == nullptr) return false;
  m->record.request.duplicate = duplicate;
  m->record.request.rotation = rotation;
  SizeLocked(*m);
  *surface = SurfaceOf(*m);
  ++changes_;
  return true;
}

size_t RecordingMonitorHost::ChangeCount() {
  std::lock_guard guard(lock_);
  return changes_;
}

void RecordingMonitorHost::RemoveMonitor(ULONG monitor) {
  std::lock_guard guard(lock_);
  auto it = std::find_if(monitors_.begin(), monitors_.end(), [&](const Monitor& m) { return m.record.id == monitor; });
  if (it == monitors_.end()) return;
  monitors_.erase(it);
  ++removes_;
}

std::vector<RecordedMonitor> RecordingMonitorHost::Monitors() {
  std::lock_guard guard(lock_);
  std::vector<RecordedMonitor> records;
  for (const Monitor& m : monitors_) records.push_back(m.record);
  return records;
}

size_t RecordingMonitorHost::AddCount() {
  std::lock_guard guard(lock_);
  return adds_;
}

size_t RecordingMonitorHost::RemoveCount() {
  std::lock_guard guard(lock_);
  return removes_;
}

RecordingMonitorHost::Monitor* RecordingMonitorHost::FindLocked(ULONG id) {
  for (Monitor& m : monitors_)
    if (m.record.id == id) return &m;
  return nullptr;
}

bool RecordingMonitorHost::Draw(ULONG id, LONG left, LONG top, LONG right, LONG bottom, ULONG pixel) {
  VirtualMonitorSink* sink = nullptr;
  {
    std::lock_guard guard(lock_);
    Monitor* m = FindLocked(id);
    if (m == nullptr) return false;
    for (LONG y = top; y < bottom; ++y)
      std::fill_n(&m->pixels[static_cast<size_t>(y) * m->record.width + left], right - left, pixel);
    sink = m->sink;
  }
  // As the compositor does: after drawing, outside the model's lock.
  sink->FrameChanged(left, top, right, bottom);
  return true;
}

ULONG RecordingMonitorHost::Pixel(ULONG id, ULONG x, ULONG y) {
  std::lock_guard guard(lock_);
  Monitor* m = FindLocked(id);
  return m == nullptr ? 0 : m->pixels[static_cast<size_t>(y) * m->record.width + x];
}

}  // namespace platform::classdrv::testing
