// Turns SuperSpeed link power management off for the USB 3.0 host controllers whose drivers are
// known to need it: every instance of them in the PCI enumeration gets "DisableSSLinkPM" = 1
// (REG_DWORD) under its "Device Parameters" key, which their drivers read when they next start.
#pragma once

#include <wdm.h>

// Runs once at PASSIVE_LEVEL. Registry failures end or skip the walk silently.
VOID PatchHostControllerLinkPower();
