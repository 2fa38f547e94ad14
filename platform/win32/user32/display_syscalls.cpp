// The display model's system calls as the kernel runs them, on records already in the kernel's
// memory: the model read into one USER_DISPLAY_STATE, and the changes user32 asks for.
#include <algorithm>
#include <cstring>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "display_calls.h"
#include "display_model.h"

using platform::win32::user32::DisplayMode;
using platform::win32::user32::DisplayModel;
using platform::win32::user32::DisplayMonitor;
using platform::win32::user32::MonitorPlacement;

namespace {

NTSTATUS Result(DWORD error) { return static_cast<NTSTATUS>(error); }

USER_DISPLAY_MODE RecordOf(const DisplayMode& m) { return USER_DISPLAY_MODE{m.width, m.height, m.bitsPerPixel, m.frequency}; }
DisplayMode ModeOf(const USER_DISPLAY_MODE& m) { return DisplayMode{m.width, m.height, m.bitsPerPixel, m.frequency}; }

USER_DISPLAY_PLACEMENT RecordOf(const MonitorPlacement& p) {
  return USER_DISPLAY_PLACEMENT{p.targetId, p.active ? 1u : 0u, p.sourceId, RecordOf(p.mode), p.position, p.rotation};
}

MonitorPlacement PlacementOf(const USER_DISPLAY_PLACEMENT& p) {
  return MonitorPlacement{p.targetId, p.active != 0, p.sourceId, ModeOf(p.mode), p.position, p.rotation};
}

void FillMonitor(const DisplayMonitor& m, USER_DISPLAY_MONITOR* r) {
  r->targetId = m.targetId;
  r->adapter = m.adapter;
  r->output = m.output;
  r->flags = (m.primary ? ULONG{UserMonitorPrimary} : 0u) | (m.mirror ? ULONG{UserMonitorMirror} : 0u) |
             (m.external ? ULONG{UserMonitorExternal} : 0u);
  r->mirrorNumber = m.mirrorNumber;
  r->now = RecordOf(m.now);
  r->registry = RecordOf(m.registry);
  r->preferred = RecordOf(m.preferred);
  r->modeCount = static_cast<ULONG>(std::min<size_t>(m.modes.size(), USER_DISPLAY_MODE_LIMIT));
  for (ULONG i = 0; i < r->modeCount; ++i) r->modes[i] = RecordOf(m.modes[i]);
  r->edidLength = static_cast<ULONG>(std::min<size_t>(m.edid.size(), USER_DISPLAY_EDID_LIMIT));
  std::memcpy(r->edid, m.edid.data(), r->edidLength);
  platform::CopyText(r->hardwareId, std::size(r->hardwareId), m.hardwareId);
  platform::CopyText(r->instanceId, std::size(r->instanceId), m.instanceId);
  platform::CopyText(r->deviceKey, std::size(r->deviceKey), m.DeviceKey());
  platform::CopyText(r->ownDeviceName, std::size(r->ownDeviceName), m.OwnDeviceName());
  platform::CopyText(r->gdiDeviceName, std::size(r->gdiDeviceName), m.GdiDeviceName());
}

}  // namespace

extern "C" {

NTSTATUS NtUserDisplayState(USER_DISPLAY_STATE* state) {
  if (state == nullptr) return Result(ERROR_INVALID_PARAMETER);
  std::memset(state, 0, sizeof *state);
  platform::win32::user32::DisplaySnapshot snapshot = DisplayModel::OfComputer().Snapshot();
  state->topology = snapshot.topology;
  state->adapterCount = static_cast<ULONG>(std::min<size_t>(snapshot.adapters.size(), USER_DISPLAY_ADAPTER_LIMIT));
  for (ULONG i = 0; i < state->adapterCount; ++i) {
    USER_DISPLAY_ADAPTER& a = state->adapters[i];
    platform::CopyText(a.name, std::size(a.name), snapshot.adapters[i].setup.name);
    a.pciVendorId = snapshot.adapters[i].setup.pciVendorId;
    a.pciDeviceId = snapshot.adapters[i].setup.pciDeviceId;
    a.luid = snapshot.adapters[i].luid;
  }
  state->monitorCount = static_cast<ULONG>(std::min<size_t>(snapshot.monitors.size(), USER_DISPLAY_MONITOR_LIMIT));
  for (ULONG i = 0; i < state->monitorCount; ++i) FillMonitor(snapshot.monitors[i], &state->monitors[i]);
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserChangeDisplay(const USER_DISPLAY_CHANGE* change) {
  if (change == nullptr || change->count > USER_DISPLAY_MONITOR_LIMIT) return Result(ERROR_INVALID_PARAMETER);
  // Only the options a program may ask for.
  const ULONG options = change->options &
                        (DisplayModel::kTestOnly | DisplayModel::kSaveToDatabase | DisplayModel::kSaveToRegistry);
  std::vector<MonitorPlacement> placements;
  for (ULONG i = 0; i < change->count; ++i) placements.push_back(PlacementOf(change->placements[i]));
  DisplayModel& model = DisplayModel::OfComputer();
  switch (change->kind) {
    case UserDisplayApply:
      return Result(model.Apply(placements, options));
    case UserDisplayWriteRegistry:
      for (const MonitorPlacement& p : placements) {
        DWORD error = model.WriteRegistry(p);
        if (error != ERROR_SUCCESS) return Result(error);
      }
      return Result(ERROR_SUCCESS);
    case UserDisplayApplyRegistry:
      return Result(model.ApplyRegistry());
    case UserDisplayTopology:
      return Result(model.ApplyTopology(change->topology, options));
    default:
      return Result(ERROR_INVALID_PARAMETER);
  }
}
}
