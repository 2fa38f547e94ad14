// The platform's own controls beside the Windows interface of device_object.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "device_object.h"

namespace platform::kernel {

// True once IoDeleteDevice ran on the device.
bool DeviceDeletePending(PDEVICE_OBJECT device);
// The device `device` is attached to (null at the bottom of a stack).
PDEVICE_OBJECT AttachedTo(PDEVICE_OBJECT device);
// Open files on the device, counted by the I/O manager (DEVICE_OBJECT::ReferenceCount).
bool OpenFileOnDevice(PDEVICE_OBJECT device);
void CloseFileOnDevice(PDEVICE_OBJECT device);
// Called (on the closing thread) when the last open file on a device is gone: the PnP manager
// finishes the removal of a surprise-removed device when its handles are closed.
using FilesClosedObserver = void (*)(PDEVICE_OBJECT device);
void SetFilesClosedObserver(FilesClosedObserver observer);
// True while a device object of `driver` exists: one not deleted yet, or a deleted one that is
// still referenced. The driver's code may still run for such a device, so its image must stay.
bool DriverHasDeviceObjects(const DRIVER_OBJECT* driver);
// Called (on the thread that freed it, at PASSIVE_LEVEL) when the last device object of a driver
// is gone: the PnP manager unloads a driver it loaded once its deleted devices are freed.
using DevicesGoneObserver = void (*)(PDRIVER_OBJECT driver);
void SetDevicesGoneObserver(DevicesGoneObserver observer);

}  // namespace platform::kernel
