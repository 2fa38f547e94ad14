// Device objects and device stacks: creation and deletion, names and symbolic links, attaching a
// device on top of another, and finding the device a request for a file or a stack goes to.
//
// A device object lives as long as references to it remain: IoDeleteDevice takes its name away,
// unlinks it from its driver and gives back the creation reference; open files, and whatever else
// referenced it (a completion routine set with IoSetCompletionRoutineEx), keep it until they let
// go, and with it its driver object. Opens of a device that is being deleted fail with
// STATUS_NO_SUCH_DEVICE.
#pragma once

#include "platform/kernel/io_structures.h"

extern "C" {
NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject);
VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName);
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName);
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice);
NTSTATUS IoAttachDeviceToDeviceStackSafe(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice,
                                         PDEVICE_OBJECT* AttachedToDeviceObject);
VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice);
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT DeviceObject);
PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject);
NTSTATUS IoGetDeviceObjectPointer(PUNICODE_STRING ObjectName, ACCESS_MASK DesiredAccess, PFILE_OBJECT* FileObject,
                                  PDEVICE_OBJECT* DeviceObject);
PDEVICE_OBJECT IoGetRelatedDeviceObject(PFILE_OBJECT FileObject);
}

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
