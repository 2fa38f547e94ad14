// The contract between a keyboard or mouse port driver and the class driver above it: the class
// driver connects with its device and service callback, and the port driver hands it the records
// it collected by calling that callback at DISPATCH_LEVEL.
#pragma once

#include "../shared/ntddkbd.h"
#include "../shared/ntddmou.h"
#include "wdm.h"

#define IOCTL_INTERNAL_KEYBOARD_CONNECT CTL_CODE(FILE_DEVICE_KEYBOARD, 0x0080, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_KEYBOARD_DISCONNECT CTL_CODE(FILE_DEVICE_KEYBOARD, 0x0100, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_KEYBOARD_ENABLE CTL_CODE(FILE_DEVICE_KEYBOARD, 0x0200, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_KEYBOARD_DISABLE CTL_CODE(FILE_DEVICE_KEYBOARD, 0x0400, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_MOUSE_CONNECT CTL_CODE(FILE_DEVICE_MOUSE, 0x0080, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_MOUSE_DISCONNECT CTL_CODE(FILE_DEVICE_MOUSE, 0x0100, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_MOUSE_ENABLE CTL_CODE(FILE_DEVICE_MOUSE, 0x0200, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_MOUSE_DISABLE CTL_CODE(FILE_DEVICE_MOUSE, 0x0400, METHOD_NEITHER, FILE_ANY_ACCESS)

// The connect request's input (Parameters.DeviceIoControl.Type3InputBuffer).
typedef struct _CONNECT_DATA {
  PDEVICE_OBJECT ClassDeviceObject;
  PVOID ClassService;  // a PSERVICE_CALLBACK_ROUTINE
} CONNECT_DATA, *PCONNECT_DATA;
#ifdef _WIN64
static_assert(sizeof(CONNECT_DATA) == 16);
#endif

// The class service: (class device, first record, one past the last record, records taken).
typedef VOID (NTAPI* PSERVICE_CALLBACK_ROUTINE)(PVOID NormalContext, PVOID SystemArgument1, PVOID SystemArgument2,
                                          PVOID SystemArgument3);
typedef VOID (NTAPI* PKEYBOARD_CLASS_SERVICE)(PDEVICE_OBJECT DeviceObject, PKEYBOARD_INPUT_DATA InputDataStart,
                                        PKEYBOARD_INPUT_DATA InputDataEnd, PULONG InputDataConsumed);
typedef VOID (NTAPI* PMOUSE_CLASS_SERVICE)(PDEVICE_OBJECT DeviceObject, PMOUSE_INPUT_DATA InputDataStart,
                                     PMOUSE_INPUT_DATA InputDataEnd, PULONG InputDataConsumed);

// The port devices' names.
#define DD_KEYBOARD_PORT_DEVICE_NAME u"\\Device\\KeyboardPort"
#define DD_POINTER_PORT_DEVICE_NAME u"\\Device\\PointerPort"
