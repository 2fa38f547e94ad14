#include "desktop_monitor_host.h"

#include <utility>
#include <vector>

#include "../../win32/user32/display_targets.h"
#include "../../win32/user32/shared_surface.h"

namespace platform::classdrv {
namespace {

namespace user32 = win32::user32;

// No surface while the monitor is off the desktop (no frame buffer, or an empty one).
VirtualMonitorSurface SurfaceOf(const std::shared_ptr<user32::SharedSurface>& frameBuffer) {
  if (frameBuffer == nullptr || frameBuffer->Pixels().Empty()) return {};
  const auto& pixels = frameBuffer->Pixels();
  return VirtualMonitorSurface{pixels.top, static_cast<ULONG>(pixels.width), static_cast<ULONG>(pixels.height),
                               static_cast<ULONG>(pixels.stride), pixels.bitsPerPixel};
}

// The model numbers rotations from 1 (identity); the bus driver from 0.
ULONG ModelRotation(ULONG rotation) { return (rotation & 3) + 1; }

}  // namespace

DesktopMonitorHost::DesktopMonitorHost(std::chrono::milliseconds refresh) : refresh_(refresh) {
  composer_ = std::thread([this] { RunComposer(); });
}

DesktopMonitorHost::~DesktopMonitorHost() {
  {
    std::lock_guard guard(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  composer_.join();
}

bool DesktopMonitorHost::AddMonitor(const VirtualMonitorRequest& request, VirtualMonitorSink* sink, ULONG* monitor,
                                    VirtualMonitorSurface* surface, std::u16string* deviceKey) {
  user32::DisplayTargetArrival arrival;
  arrival.targetId = request.targetId;
  for (const VirtualMonitorMode& m : request.modes)
    arrival.modes.push_back(user32::DisplayMode{static_cast<LONG>(m.width), static_cast<LONG>(m.height),
                                                m.bitsPerPixel, m.frequency});
  arrival.edid.assign(request.edid.begin(), request.edid.end());
  arrival.duplicate = request.duplicate;
  arrival.rotation = ModelRotation(request.rotation);
  if (!NT_SUCCESS(user32::DisplayAddTarget(arrival))) return false;
  // An arrangement remembered for these monitors may leave this one off the desktop: it stays a
  // monitor, without a frame buffer until it is placed.
  std::shared_ptr<user32::SharedSurface> frameBuffer = user32::DisplayTargetFrameBuffer(request.targetId);
  *monitor = request.targetId;
  *surface = SurfaceOf(frameBuffer);
  *deviceKey = user32::DisplayTargetDeviceKey(request.targetId);
  {
    std::lock_guard guard(lock_);
    monitors_[request.targetId] = Monitor{sink, std::move(frameBuffer), {}};
  }
  changed_.notify_all();  // the composer may sleep without monitors
  return true;
}

bool DesktopMonitorHost::ChangeMonitor(ULONG monitor, bool duplicate, ULONG rotation, VirtualMonitorSurface* surface) {
  if (!NT_SUCCESS(user32::DisplaySetTargetDuplicate(monitor, duplicate)) ||
      !NT_SUCCESS(user32::DisplaySetTargetRotation(monitor, ModelRotation(rotation))))
    return false;
  std::shared_ptr<user32::SharedSurface> frameBuffer = user32::DisplayTargetFrameBuffer(monitor);
  Monitor old;
  std::lock_guard guard(lock_);
  auto it = monitors_.find(monitor);
  if (it == monitors_.end()) return false;
  old.frameBuffer = std::exchange(it->second.frameBuffer, frameBuffer);
  old.retired = std::move(it->second.retired);
  it->second.retired.clear();
  *surface = SurfaceOf(it->second.frameBuffer);
  return true;
}

void DesktopMonitorHost::RemoveMonitor(ULONG monitor) {
  Monitor removed;
  {
    std::unique_lock guard(lock_);
    // The sink hears nothing more once this returns.
    changed_.wait(guard, [&] { return composing_ != monitor; });
    auto it = monitors_.find(monitor);
    if (it == monitors_.end()) return;
    removed = std::move(it->second);
    monitors_.erase(it);
  }
  user32::DisplayRemoveTarget(monitor);
}

void DesktopMonitorHost::RunComposer() {
  std::unique_lock guard(lock_);
  while (!ending_) {
    // Without a monitor there is nothing to compose: the thread sleeps until one comes.
    changed_.wait(guard, [this] { return ending_ || !monitors_.empty(); });
    changed_.wait_for(guard, refresh_, [this] { return ending_; });
    if (ending_) return;
    std::vector<ULONG> targets;
    for (const auto& [target, monitor] : monitors_) targets.push_back(target);
    for (ULONG target : targets) {
      if (monitors_.count(target) == 0) continue;
      composing_ = target;
      guard.unlock();
      ComposeOne(target);
      guard.lock();
      composing_ = 0;
      changed_.notify_all();
    }
  }
}

// Outside the lock, but with `composing_` keeping the monitor's sink from going.
void DesktopMonitorHost::ComposeOne(ULONG target) {
  std::vector<RECT> changed;
  if (!NT_SUCCESS(user32::DisplayComposeTarget(target, &changed))) return;
  std::shared_ptr<user32::SharedSurface> now = user32::DisplayTargetFrameBuffer(target);
  VirtualMonitorSink* sink = nullptr;
  bool remade = false;
  {
    std::lock_guard guard(lock_);
    auto it = monitors_.find(target);
    if (it == monitors_.end()) return;
    sink = it->second.sink;
    if (now != nullptr && now != it->second.frameBuffer && !now->Pixels().Empty()) {
      // The old buffer is kept until the client has taken the new one (the next change or removal).
      remade = true;
      std::swap(it->second.frameBuffer, now);
      it->second.retired.push_back(std::move(now));
      now = it->second.frameBuffer;
    }
  }
  if (remade) sink->SurfaceChanged(SurfaceOf(now));
  for (const RECT& r : changed) sink->FrameChanged(r.left, r.top, r.right, r.bottom);
}

}  // namespace platform::classdrv
