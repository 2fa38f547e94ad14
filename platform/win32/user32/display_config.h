// The display configuration of Windows 7 and later: paths from a source (a GDI display device of
// an adapter) to a target (a monitor), with source and target modes, read and set as a whole.
//
// QDC_ALL_PATHS lists the active paths first, then one inactive path for every monitor that is
// off, from its own output; QDC_ONLY_ACTIVE_PATHS and QDC_DATABASE_CURRENT the active ones (the
// latter with the topology the arrangement has). Each active source has one source mode, each
// active target one target mode.
//
// SetDisplayConfig with SDC_USE_SUPPLIED_DISPLAY_CONFIG takes the paths given as the whole
// arrangement (monitors without an active path go off); a path's source mode gives the position
// and the desktop size, its target mode or refresh rate the frequency (SDC_ALLOW_CHANGES lets
// another rate of the same size stand in). Without it, one SDC_TOPOLOGY_ flag arranges the
// monitors. SDC_VALIDATE checks only; SDC_APPLY is needed otherwise.
//
// A computer of a Windows before 7 has none of these functions (GetProcAddress finds none).
#pragma once

#include "display_types.h"

extern "C" {
LONG WINAPI GetDisplayConfigBufferSizes(UINT32 flags, UINT32* numPathArrayElements, UINT32* numModeInfoArrayElements);
LONG WINAPI QueryDisplayConfig(UINT32 flags, UINT32* numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray,
                        UINT32* numModeInfoArrayElements, DISPLAYCONFIG_MODE_INFO* modeInfoArray,
                        DISPLAYCONFIG_TOPOLOGY_ID* currentTopologyId);
LONG WINAPI DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* requestPacket);
LONG WINAPI SetDisplayConfig(UINT32 numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray, UINT32 numModeInfoArrayElements,
                      DISPLAYCONFIG_MODE_INFO* modeInfoArray, UINT32 flags);
}
