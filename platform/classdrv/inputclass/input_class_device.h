// The class device of a keyboard or a mouse, as the keyboard and mouse class drivers (kbdclass,
// mouclass) make it: a device object "\Device\KeyboardClassN" / "\Device\PointerClassN" attached
// above the port device of every device of its setup class (the class driver is the class's
// upper filter), with the class's device interface on the device's PDO.
//
// When the device starts, the class device connects to the port below it (the connect internal
// I/O control with its CONNECT_DATA) and enables its interface. The port then hands it records
// through the service callback at DISPATCH_LEVEL; they wait in the record buffer
// (InputDataQueueLength records; what does not fit is dropped, and the port is told every record
// was taken) until a read takes them. A read (IRP_MJ_READ, a whole number of records) takes what
// the buffer holds at once or pends until records arrive; a pending read can be cancelled, and
// the file's cleanup cancels its pending reads. The query and set I/O controls go down to the port
// as internal I/O controls; other internal I/O controls pass down as they are.
//
// On removal the interface is disabled, pending reads complete with STATUS_DEVICE_NOT_CONNECTED
// and the class device leaves the stack.
#pragma once

#include "../../include/km/kbdmou.h"

namespace platform::classdrv {

// What tells the keyboard's class device from the mouse's.
struct InputClassKind {
  const WCHAR* deviceNamePrefix;  // DD_KEYBOARD_DEVICE_NAME
  GUID interfaceClass;
  ULONG connectCode;        // IOCTL_INTERNAL_KEYBOARD_CONNECT
  ULONG recordSize;         // sizeof(KEYBOARD_INPUT_DATA)
  DEVICE_TYPE deviceType;   // FILE_DEVICE_KEYBOARD
  PVOID serviceCallback;    // the class service of this kind
  const ULONG* portCodes;   // the I/O controls that go down to the port, ending with 0
};

constexpr ULONG kInputDataQueueLength = 100;

// The driver's entry work: its dispatch routines.
void NTAPI InitializeInputClassDriver(PDRIVER_OBJECT driver);
// AddDevice's work: the class device above `pdo`'s stack, its interface registered.
NTSTATUS AddInputClassDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo, const InputClassKind* kind);

// The service callback's work (the kind's own callback calls it with its record type).
VOID InputClassService(PDEVICE_OBJECT classDevice, PVOID start, PVOID end, PULONG consumed);

}  // namespace platform::classdrv
