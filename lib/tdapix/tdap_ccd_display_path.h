// The adapters and paths of the display-configuration topology: an adapter per LUID its paths
// use, a path per configuration path with an available target, holding its path info, its
// source and target modes, and the names and EDID Windows gives for them.
#pragma once

#include "tdap_display_topology_base.h"

HRESULT CreateCcdDisplayAdapter(ITandorCcdDisplayAdapter** out, ULONG index, const BYTE* adapterId);

HRESULT CreateCcdDisplayPath(ITandorCcdDisplayPath** out, ITandorDisplayTopology* owner, ULONG index,
                             ULONG systemIndex, const DISPLAYCONFIG_PATH_INFO* path,
                             const DISPLAYCONFIG_MODE_INFO* sourceMode, const DISPLAYCONFIG_MODE_INFO* targetMode,
                             const TdapRemoteDisplay* remote);

// A monitor's EDID from the registry, found by its device path; 0 bytes when there is none or
// it is longer than the buffer's 512 bytes.
ULONG ReadMonitorEdid(const WCHAR* monitorDevicePath, BYTE (&edid)[512]);
