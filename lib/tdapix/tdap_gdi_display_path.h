// The paths of the GDI topology: one per display device that is attached to the desktop or tied
// to a link display, with the device's current settings, edited in place until the topology
// commits.
#pragma once

#include "tdap_display_topology_base.h"

// What the GDI topology keeps of one display device: the names and state flags its query reads,
// and what building the paths works out for it.
struct TdapGdiDisplayRecord {
  struct Queried {
    WCHAR deviceName[32];
    WCHAR deviceString[128];
    WCHAR deviceId[128];
    WCHAR deviceKey[128];
    DWORD stateFlags;
  } queried;
  const TdapRemoteDisplay* remote = nullptr;
  BYTE adapterId[kTdapAdapterIdBytes] = {};
  ULONG displayNumber = 0;
  ULONG sourceId = 0xFFFFFFFFu, targetId = 0xFFFFFFFFu;
  LONG associatedId = -1;
  bool included = false;
};

// A device that shows a remote session rather than a monitor.
constexpr DWORD kTdapDisplayDeviceRemote = 0x04000000;

HRESULT CreateGdiDisplayPath(ITandorGdiDisplayPath** out, ITandorDisplayTopology* owner, ULONG index,
                             ULONG systemIndex, const TdapGdiDisplayRecord* record);
