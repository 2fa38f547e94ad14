// The topology over the display-configuration functions: one path object per path with an
// available target, each adapter once, and a commit that hands Windows the edited paths at once.
#pragma once

#include "tdap_display_topology.h"

// E_FAIL unless the four display-configuration functions are there.
HRESULT CreateCcdDisplayTopology(ITandorDisplayTopology** out, const TdapRemoteDisplaySlot* slots, ULONG count);
