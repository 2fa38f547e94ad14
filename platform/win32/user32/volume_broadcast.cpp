#include "volume_broadcast.h"

#include "../kernel32/drive_map_control.h"
#include "window_station_client.h"

namespace platform::win32::user32 {
namespace {

DWORD UnitMask(const std::vector<WCHAR>& letters) {
  DWORD mask = 0;
  for (WCHAR letter : letters) mask |= 1u << (letter - u'A');
  return mask;
}

void Broadcast(UINT event, DWORD unitMask) {
  if (unitMask == 0) return;
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = unitMask;
  SendToOwnTopLevelWindows(WM_DEVICECHANGE, event, 0, kVolumeBroadcastTimeoutMs,
                           CarriedData{&volume, sizeof volume, UserDataPlain});
}

// The observer goes with this library's static objects: the drive map (kernel32's) outlives this
// library whenever user32 came in with a program's image and leaves when that image is unloaded,
// and an observer left behind would call into code that is gone.
struct Announcer {
  Announcer() : observer(DriveMap::AddObserver(BroadcastVolumeChange)) {}
  ~Announcer() { DriveMap::RemoveObserver(observer); }
  int observer;
} announcer;

}  // namespace

void BroadcastVolumeChange(const DriveMapChange& change) {
  Broadcast(DBT_DEVICEREMOVECOMPLETE, UnitMask(change.removed));
  Broadcast(DBT_DEVICEARRIVAL, UnitMask(change.arrived));
}

}  // namespace platform::win32::user32
