#include "display_targets.h"

#include "../../base/winerror.h"
#include "display_model.h"

namespace platform::win32::user32 {
namespace {

NTSTATUS StatusOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return STATUS_SUCCESS;
    case ERROR_ALREADY_EXISTS: return STATUS_OBJECT_NAME_COLLISION;
    case ERROR_NOT_FOUND: return STATUS_NOT_FOUND;
    case ERROR_NOT_ENOUGH_MEMORY: return STATUS_INSUFFICIENT_RESOURCES;
    case ERROR_RETRY: return STATUS_RETRY;
    default: return STATUS_INVALID_PARAMETER;
  }
}

bool Known(ULONG targetId) {
  for (const DisplayMonitor& m : DisplayModel::OfComputer().Snapshot().monitors) {
    if (m.targetId == targetId) return true;
  }
  return false;
}

}  // namespace

NTSTATUS DisplayAddTarget(const DisplayTargetArrival& arrival) {
  MonitorArrival m;
  m.targetId = arrival.targetId;
  m.modes = arrival.modes;
  m.preferred = arrival.preferred;
  m.edid = arrival.edid;
  m.duplicate = arrival.duplicate;
  m.rotation = arrival.rotation;
  if (m.rotation < kRotationIdentity || m.rotation > kRotation270) return STATUS_INVALID_PARAMETER;
  return StatusOf(DisplayModel::OfComputer().AddMonitor(m));
}

NTSTATUS DisplayRemoveTarget(ULONG targetId) { return StatusOf(DisplayModel::OfComputer().RemoveMonitor(targetId)); }

NTSTATUS DisplaySetTargetDuplicate(ULONG targetId, bool duplicate) {
  if (!Known(targetId)) return STATUS_NOT_FOUND;
  return StatusOf(DisplayModel::OfComputer().SetDuplicate(targetId, duplicate));
}

NTSTATUS DisplaySetTargetRotation(ULONG targetId, ULONG rotation) {
  if (!Known(targetId)) return STATUS_NOT_FOUND;
  return StatusOf(DisplayModel::OfComputer().SetRotation(targetId, rotation));
}

std::u16string DisplayTargetDeviceKey(ULONG targetId) {
  for (const DisplayMonitor& m : DisplayModel::OfComputer().Snapshot().monitors) {
    if (m.targetId == targetId) return m.DeviceKey();
  }
  return {};
}

std::shared_ptr<SharedSurface> DisplayTargetFrameBuffer(ULONG targetId) {
  return DisplayModel::OfComputer().FrameBuffer(targetId);
}

NTSTATUS DisplayComposeTarget(ULONG targetId, std::vector<RECT>* changed) {
  return StatusOf(DisplayModel::OfComputer().ComposeFrame(targetId, changed));
}

}  // namespace platform::win32::user32
