// The link device's I/O controls as programs and kernel clients send them (DeviceIoControl on a
// channel handle of the link device), and the buffers that go with them. All are METHOD_BUFFERED
// and FILE_ANY_ACCESS except IOCTL_TDBUS_NOP_NEITHER; input and output share the system buffer.
#pragma once

#include <basetsd.h>
#include <devioctl.h>

#define TDBUS_IOCTL(function) CTL_CODE(FILE_DEVICE_UNKNOWN, function, METHOD_BUFFERED, FILE_ANY_ACCESS)

// Per-display controls (on a "\DISPnn" handle unless said otherwise).
#define IOCTL_TDBUS_QUERY_PRIMARY_CLIENT TDBUS_IOCTL(0x851)    // out u32: 1 with a primary client
#define IOCTL_TDBUS_SET_DISPLAY_PARAM TDBUS_IOCTL(0x852)       // in u32: nonzero = secondary display
#define IOCTL_TDBUS_QUERY_SECONDARY_CLIENT TDBUS_IOCTL(0x853)  // out u32: 1 with a secondary client
#define IOCTL_TDBUS_GET_CLIENT_CONTEXT TDBUS_IOCTL(0x855)      // kernel callers; in u32 display channel id
#define IOCTL_TDBUS_SET_ROTATION TDBUS_IOCTL(0x85F)            // in u32 rotation 0 to 3
#define IOCTL_TDBUS_QUERY_READY TDBUS_IOCTL(0x865)             // out u32, any handle
#define IOCTL_TDBUS_GET_DEVICE_INFO TDBUS_IOCTL(0x869)         // out 16 bytes, any handle
#define IOCTL_TDBUS_GET_DISPLAY_PARAM TDBUS_IOCTL(0x914)       // out u32
#define IOCTL_TDBUS_GET_ROTATION TDBUS_IOCTL(0x915)            // out u32
#define IOCTL_TDBUS_NOP TDBUS_IOCTL(0x92F)                     // in u32, does nothing
#define IOCTL_TDBUS_GET_DISPLAY_INTERFACE TDBUS_IOCTL(0x943)   // kernel callers; in 36 bytes
#define IOCTL_P2USBDDI_GET_LINK_INFO TDBUS_IOCTL(0xA02)        // out TDBUS_LINK_INFO
#define IOCTL_P2USBDDI_ASSOCIATE_DISP TDBUS_IOCTL(0xA03)       // in and out TDBUS_ASSOCIATE_DISP

// Link-wide controls.
#define IOCTL_TDBUS_GET_LINK_MODE TDBUS_IOCTL(0xAA0)       // out u32
#define IOCTL_TDBUS_SET_LINK_MODE TDBUS_IOCTL(0xAA1)       // in u32
#define IOCTL_TDBUS_ATTACH_DISPLAY TDBUS_IOCTL(0xAA2)      // in TdDisplayDescriptor
#define IOCTL_TDBUS_DETACH_DISPLAY TDBUS_IOCTL(0xAA3)      // in u32 display id, 255 or more: all
#define IOCTL_TDBUS_GET_USB_SPEED TDBUS_IOCTL(0xAA4)       // out u32: 0 full, 1 high, 2 super speed
#define IOCTL_TDBUS_GET_REVISION TDBUS_IOCTL(0xAA5)        // out u32
#define IOCTL_TDBUS_GET_DEVICE_FLAGS TDBUS_IOCTL(0xAA6)    // out u32
#define IOCTL_TDBUS_QUERY_COMPRESSION TDBUS_IOCTL(0xAA7)   // out 8 bytes
#define IOCTL_TDBUS_SET_COMPRESSION TDBUS_IOCTL(0xAA8)     // in TDBUS_COMPRESSION, 8 or 12 bytes
#define IOCTL_TDBUS_NOP_NEITHER CTL_CODE(FILE_DEVICE_UNKNOWN, 0xAA9, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_TDBUS_GET_DISPLAY_NUMBER TDBUS_IOCTL(0xAAA)  // in u32 display id, out u32 number
#define IOCTL_TDBUS_GET_VERSION TDBUS_IOCTL(0xAAB)         // out 8 bytes: 1, 0, zeros

// Controller-side controls: answered by the controller side's driver, not by the bus driver.
#define IOCTL_TDBUS_READ_EEPROM TDBUS_IOCTL(0x983)   // in u32 item, out u32 value
#define IOCTL_TDBUS_WRITE_EEPROM TDBUS_IOCTL(0x984)  // kernel mode or administrators only
#define IOCTL_TDBUS_GET_BRAND_ID TDBUS_IOCTL(0xAAD)  // out u32 brand number

static_assert(IOCTL_TDBUS_QUERY_PRIMARY_CLIENT == 0x222144 && IOCTL_TDBUS_GET_DISPLAY_INTERFACE == 0x22250C &&
              IOCTL_P2USBDDI_ASSOCIATE_DISP == 0x22280C && IOCTL_TDBUS_GET_LINK_MODE == 0x222A80 &&
              IOCTL_TDBUS_NOP_NEITHER == 0x222AA7 && IOCTL_TDBUS_GET_VERSION == 0x222AAC &&
              IOCTL_TDBUS_QUERY_READY == 0x222194 && IOCTL_TDBUS_GET_USB_SPEED == 0x222A90 &&
              IOCTL_TDBUS_READ_EEPROM == 0x22260C && IOCTL_TDBUS_WRITE_EEPROM == 0x222610 &&
              IOCTL_TDBUS_GET_BRAND_ID == 0x222AB4);

constexpr ULONG TDBUS_DEVICE_FLAGS = 0x10007;  // bit 16: display frames may be sent as JPEG
constexpr ULONG TDBUS_REVISION = 3;
constexpr ULONG TDBUS_DETACH_ALL = 255;         // a detach of this display id or above detaches all
constexpr ULONG TDBUS_NO_DISPLAY_NUMBER = 0xFFFFFFFF;

// The block that announces a remote monitor (IOCTL_TDBUS_ATTACH_DISPLAY): this header, ModeCount
// TDBUS_DISPLAY_MODE entries, then the EDID bytes.
typedef struct _TD_DISPLAY_DESCRIPTOR {
  ULONG DisplayId;
  ULONG ModeCount;
  ULONG EdidLength;  // 0 = none
} TD_DISPLAY_DESCRIPTOR;

typedef struct _TDBUS_DISPLAY_MODE {
  USHORT Width;
  USHORT Height;
  USHORT BitsPerPixel;
  USHORT Frequency;
} TDBUS_DISPLAY_MODE;

static_assert(sizeof(TD_DISPLAY_DESCRIPTOR) == 12 && sizeof(TDBUS_DISPLAY_MODE) == 8);

// IOCTL_P2USBDDI_ASSOCIATE_DISP, in and out.
typedef struct _TDBUS_ASSOCIATE_DISP {
  ULONG DisplayNumber;  // TDBUS_NO_DISPLAY_NUMBER clears the association
  ULONG Reserved;
  ULONG NoWait;         // 0: wait up to 2000 ms for a display client
  ULONG Status;         // out: LS_*, or 0 when the association was cleared
} TDBUS_ASSOCIATE_DISP;

#define LS_LINK_SUCCESS 1  // a display client registered within the wait
#define LS_LINK_TIMEOUT 2  // the wait ran out
#define LS_ASSOCIATION 3   // the association interface is registered, no client yet

// IOCTL_P2USBDDI_GET_LINK_INFO.
typedef struct _TDBUS_LINK_INFO {
  ULONG Reserved;       // 0
  ULONG DisplayNumber;  // TDBUS_NO_DISPLAY_NUMBER when none
  ULONG State;          // 0 none, 1 client registered, 3 association interface registered
  ULONG One;            // 1
} TDBUS_LINK_INFO;

// IOCTL_TDBUS_SET_COMPRESSION; the extension is present when ExtensionSize is 4 or more.
typedef struct _TDBUS_COMPRESSION {
  USHORT Unused;
  UCHAR Flags;  // bit 0: JPEG on
  UCHAR Unused2;
  ULONG ExtensionSize;
  UCHAR Sampling;     // taken when below 4
  UCHAR Quality;      // taken when at most 100
  USHORT ThroughPut;  // 0 turns JPEG off
} TDBUS_COMPRESSION;

// IOCTL_TDBUS_GET_DISPLAY_INTERFACE input.
typedef struct _TDBUS_DISPLAY_INTERFACE_REQUEST {
  ULONG Reserved;
  ULONG TableSelect;  // 0: the primary table, else the secondary one
  ULONG DisplayChannel;
  UCHAR NotRead[24];
} TDBUS_DISPLAY_INTERFACE_REQUEST;

static_assert(sizeof(TDBUS_ASSOCIATE_DISP) == 16 && sizeof(TDBUS_LINK_INFO) == 16 &&
              sizeof(TDBUS_COMPRESSION) == 12 && offsetof(TDBUS_COMPRESSION, ThroughPut) == 10 &&
              sizeof(TDBUS_DISPLAY_INTERFACE_REQUEST) == 36);
