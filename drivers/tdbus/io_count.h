// The device's I/O count: every request, work item and internal transfer holds one count while it
// runs. The count rests at 1; StopEvent is signalled while it is 1 and RemoveEvent once it reaches
// 0 (after removal has dropped the resting count).
#pragma once

#include "bus_device.h"

LONG IoIncrement(PDEVICE_EXTENSION extension);
LONG IoDecrement(PDEVICE_EXTENSION extension);
// Takes a count, under the state lock, only while the device is Working.
BOOLEAN CanAcceptIoRequests(PDEVICE_EXTENSION extension);
// Sets the Plug and Play state under the state lock; `saveOld` keeps the old one in PrevDevState.
VOID SetDeviceState(PDEVICE_EXTENSION extension, BUS_DEVICE_STATE state, bool saveOld);
ULONG GetDeviceState(PDEVICE_EXTENSION extension);
