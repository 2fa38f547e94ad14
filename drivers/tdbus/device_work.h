// Work the driver moves to PASSIVE_LEVEL: interface enabling, ErrorCode writes, pipe resets and
// endpoint recovery after a failed transfer. A work item is queued only while the device is
// Working and holds an I/O count until its routine has run; when the device is not Working or no
// memory is left, the work is dropped.
#pragma once

#include "bus_device.h"

typedef VOID (*BUS_WORK_ROUTINE)(PDEVICE_EXTENSION extension, ULONG_PTR argument);

VOID QueueDeviceWork(PDEVICE_EXTENSION extension, BUS_WORK_ROUTINE routine, ULONG_PTR argument);
