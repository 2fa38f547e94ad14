// The system calls of the computer's display model (display_model.h), which user32's display
// functions are built on: one reads the whole model at once, the other asks for a change.
#pragma once

#include <string>
#include <string_view>

#include "user32_types.h"

// A monitor's device path, as the display configuration names its target:
// "\\?\DISPLAY#<hardware id>#<instance id>#{monitor interface class}".
inline std::u16string MonitorInterfacePath(std::u16string_view hardwareId, std::u16string_view instanceId) {
  return u"\\\\?\\DISPLAY#" + std::u16string(hardwareId) + u"#" + std::u16string(instanceId) +
         u"#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
}

constexpr ULONG USER_DISPLAY_ADAPTER_LIMIT = 8;
constexpr ULONG USER_DISPLAY_MONITOR_LIMIT = 16;
constexpr ULONG USER_DISPLAY_MODE_LIMIT = 64;
constexpr ULONG USER_DISPLAY_EDID_LIMIT = 512;

typedef struct _USER_DISPLAY_MODE {
  LONG width;
  LONG height;
  ULONG bitsPerPixel;
  ULONG frequency;
} USER_DISPLAY_MODE;

typedef struct _USER_DISPLAY_PLACEMENT {
  ULONG targetId;
  ULONG active;
  ULONG sourceId;
  USER_DISPLAY_MODE mode;
  POINT position;
  ULONG rotation;
} USER_DISPLAY_PLACEMENT;

typedef struct _USER_DISPLAY_ADAPTER {
  WCHAR name[128];
  USHORT pciVendorId;
  USHORT pciDeviceId;
  LUID luid;
} USER_DISPLAY_ADAPTER;

enum USER_DISPLAY_MONITOR_FLAGS : ULONG {
  UserMonitorPrimary = 1,
  UserMonitorMirror = 2,
  UserMonitorExternal = 4,
};

typedef struct _USER_DISPLAY_MONITOR {
  ULONG targetId;
  ULONG adapter;
  ULONG output;
  ULONG flags;  // USER_DISPLAY_MONITOR_FLAGS
  ULONG mirrorNumber;
  USER_DISPLAY_PLACEMENT now;
  USER_DISPLAY_PLACEMENT registry;
  USER_DISPLAY_MODE preferred;
  ULONG modeCount;
  USER_DISPLAY_MODE modes[USER_DISPLAY_MODE_LIMIT];
  ULONG edidLength;
  BYTE edid[USER_DISPLAY_EDID_LIMIT];
  WCHAR hardwareId[32];
  WCHAR instanceId[64];
  WCHAR deviceKey[128];
  WCHAR ownDeviceName[32];  // its own output's GDI device (or its mirror device)
  WCHAR gdiDeviceName[32];  // the GDI device of the source it shows
} USER_DISPLAY_MONITOR;

typedef struct _USER_DISPLAY_STATE {
  ULONG adapterCount;
  ULONG monitorCount;
  ULONG topology;  // DISPLAYCONFIG_TOPOLOGY_ID of the arrangement now
  ULONG reserved;
  USER_DISPLAY_ADAPTER adapters[USER_DISPLAY_ADAPTER_LIMIT];
  USER_DISPLAY_MONITOR monitors[USER_DISPLAY_MONITOR_LIMIT];
} USER_DISPLAY_STATE;

// What NtUserChangeDisplay does.
enum USER_DISPLAY_CHANGE_KIND : ULONG {
  UserDisplayApply = 1,          // the placements (DisplayModel::Apply with `options`)
  UserDisplayWriteRegistry = 2,  // the placements' registry settings only
  UserDisplayApplyRegistry = 3,  // every monitor's registry settings take effect
  UserDisplayTopology = 4,       // `topology` (DisplayModel::ApplyTopology with `options`)
};

// How a change is taken.
enum USER_DISPLAY_OPTIONS : ULONG {
  UserDisplayTestOnly = 1,        // checked, nothing changes
  UserDisplaySaveToDatabase = 2,  // remembered for the set of monitors present
  UserDisplaySaveToRegistry = 4,  // also the registry settings (ENUM_REGISTRY_SETTINGS)
};

typedef struct _USER_DISPLAY_CHANGE {
  ULONG kind;     // USER_DISPLAY_CHANGE_KIND
  ULONG options;  // USER_DISPLAY_OPTIONS
  ULONG topology;
  ULONG count;
  USER_DISPLAY_PLACEMENT placements[USER_DISPLAY_MONITOR_LIMIT];
} USER_DISPLAY_CHANGE;

extern "C" {
NTSTATUS NtUserDisplayState(USER_DISPLAY_STATE* state);
// A Win32 error: ERROR_INVALID_PARAMETER for a change the monitors cannot take (nothing changed),
// ERROR_NOT_SUPPORTED for topologies before Windows 7, ERROR_GEN_FAILURE for a topology the
// monitors present cannot make.
NTSTATUS NtUserChangeDisplay(const USER_DISPLAY_CHANGE* change);
}
