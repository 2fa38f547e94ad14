// The topology over the older GDI device functions: a path per display device attached to the
// desktop or tied to a link display (by the registry value its outside display client wrote), and
// two commit procedures that set the devices one by one with ChangeDisplaySettingsExW.
#pragma once

#include "tdap_display_topology.h"

HRESULT CreateGdiDisplayTopology(ITandorDisplayTopology** out, const WCHAR* devicePath,
                                 const TdapRemoteDisplaySlot* slots, ULONG count);

namespace tdap {

// [topology] CommitVersion, DirtyDisplaySettingDelay and PrimaryTaskBarDelay are read once per
// start; Stop lets the next start read them again.
void ForgetTopologySettings();

}  // namespace tdap
