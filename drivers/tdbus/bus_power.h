// Power of the link device, as its power policy owner: a system set-power becomes a device
// set-power for D0 (working) or D3 (sleeping; the capabilities' state for that system state while
// a wait-wake request is pending). At D3 the link interface is hidden and the channel reads in
// flight are cancelled; a D0 that the stack below completed with success brings the interface
// back, and a failed or cancelled one is reported as the failure it is, leaving the device off.
#pragma once

#include "bus_device.h"

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT device, PIRP irp);
