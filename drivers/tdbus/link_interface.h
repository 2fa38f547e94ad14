// The link device interface GUID_DEVINTERFACE_TDBUS on the USB device's PDO: registered when the
// device starts (and again after a stop or a cancelled query), enabled while the device can be
// used, disabled and its name freed when the device stops, sleeps or leaves. ErrorCode, the
// channel failure bits, saved to the instance key.
#pragma once

#include "bus_device.h"

// Registers the interface if it has no name yet and enables it unless that registration failed.
// PASSIVE_LEVEL.
VOID RegisterAndEnableInterface(PDEVICE_EXTENSION extension);
// The same from any IRQL up to DISPATCH_LEVEL: at once at PASSIVE_LEVEL, else by a work item.
VOID QueueInterfaceEnable(PDEVICE_EXTENSION extension);
// Disables the interface and frees its name; nothing when it has none. PASSIVE_LEVEL.
VOID DisableAndFreeInterface(PDEVICE_EXTENSION extension);

// Sets bits of ErrorCode (interlocked) and writes it as "ErrorCode" of instance 0, at once at
// PASSIVE_LEVEL, else by a work item.
VOID RecordChannelFailure(PDEVICE_EXTENSION extension, LONG bits);
VOID SaveErrorCode(PDEVICE_EXTENSION extension);
