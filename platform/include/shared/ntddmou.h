// The mouse device interface: the class devices' records and I/O controls.
#pragma once

#include <cstddef>

#include "../../base/windows_types.h"
#include "devioctl.h"
#include "guiddef.h"

DEFINE_GUID(GUID_DEVINTERFACE_MOUSE, 0x378de44c, 0x56ef, 0x11d1, 0xbc, 0x8c, 0x00, 0xa0, 0xc9, 0x14, 0x05, 0xdd);

// The class devices' names: "\Device\PointerClass0", ...
#define DD_MOUSE_DEVICE_NAME u"\\Device\\PointerClass"

#define IOCTL_MOUSE_QUERY_ATTRIBUTES CTL_CODE(FILE_DEVICE_MOUSE, 0x0000, METHOD_BUFFERED, FILE_ANY_ACCESS)

// One report of motion and button transitions.
typedef struct _MOUSE_INPUT_DATA {
  USHORT UnitId;
  USHORT Flags;  // MOUSE_MOVE_...
  union {
    ULONG Buttons;
    struct {
      USHORT ButtonFlags;  // MOUSE_..._DOWN / _UP, MOUSE_WHEEL, MOUSE_HWHEEL
      USHORT ButtonData;   // the wheel's signed delta
    };
  };
  ULONG RawButtons;
  LONG LastX;  // relative motion, or 0..65535 with MOUSE_MOVE_ABSOLUTE
  LONG LastY;
  ULONG ExtraInformation;
} MOUSE_INPUT_DATA, *PMOUSE_INPUT_DATA;
static_assert(sizeof(MOUSE_INPUT_DATA) == 24 && offsetof(MOUSE_INPUT_DATA, LastX) == 12);

#define MOUSE_MOVE_RELATIVE 0
#define MOUSE_MOVE_ABSOLUTE 1
#define MOUSE_VIRTUAL_DESKTOP 2
#define MOUSE_ATTRIBUTES_CHANGED 4

#define MOUSE_LEFT_BUTTON_DOWN 0x0001
#define MOUSE_LEFT_BUTTON_UP 0x0002
#define MOUSE_RIGHT_BUTTON_DOWN 0x0004
#define MOUSE_RIGHT_BUTTON_UP 0x0008
#define MOUSE_MIDDLE_BUTTON_DOWN 0x0010
#define MOUSE_MIDDLE_BUTTON_UP 0x0020
#define MOUSE_BUTTON_4_DOWN 0x0040
#define MOUSE_BUTTON_4_UP 0x0080
#define MOUSE_BUTTON_5_DOWN 0x0100
#define MOUSE_BUTTON_5_UP 0x0200
#define MOUSE_WHEEL 0x0400
#define MOUSE_HWHEEL 0x0800

typedef struct _MOUSE_ATTRIBUTES {
  USHORT MouseIdentifier;  // the hardware kind below
  USHORT NumberOfButtons;
  USHORT SampleRate;
  ULONG InputDataQueueLength;
} MOUSE_ATTRIBUTES, *PMOUSE_ATTRIBUTES;
static_assert(sizeof(MOUSE_ATTRIBUTES) == 12);

#define MOUSE_INPORT_HARDWARE 0x0001
#define MOUSE_I8042_HARDWARE 0x0002
#define MOUSE_SERIAL_HARDWARE 0x0004
#define WHEELMOUSE_I8042_HARDWARE 0x0020
#define MOUSE_HID_HARDWARE 0x0080
#define WHEELMOUSE_HID_HARDWARE 0x0100
