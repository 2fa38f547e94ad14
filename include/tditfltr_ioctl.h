// The input filter's control device and its I/O controls, as the input library reaches them.
// METHOD_BUFFERED, FILE_ANY_ACCESS, device type 0x22; input and output share the system buffer.
// Every code needs a client of the control device; a buffer shorter than its control asks for
// gives STATUS_BUFFER_TOO_SMALL, an unknown code STATUS_NOT_SUPPORTED.
#pragma once

#include "tdit_ioctl.h"

#define TDIT_FILTER_DEVICE_NAME u"\\Device\\tditfltr"
#define TDIT_FILTER_DOS_DEVICE_NAME u"\\DosDevices\\tditfltr"

// IOCTL_TDIT_GET_VERSION, IOCTL_TDIT_FILTER_ENABLE, IOCTL_TDIT_INPUT_MODE, IOCTL_TDIT_LINK_PATH and
// IOCTL_TDIT_KEYBOARD_INDICATORS as the service's; then the filter's own:
#define IOCTL_TDIT_FILTER_MODES TDIT_IOCTL(0x805)          // in 16: {u32 set, u32 keyboard, mouse, touch}
#define IOCTL_TDIT_DEVICE_UNIT TDIT_IOCTL(0x806)           // in 264: {u8 set, u8 0, u16 unit, char path[260]}
#define IOCTL_TDIT_DEVICE_TOUCH_REPORT TDIT_IOCTL(0x807)   // in, out 264: {u8 set, u8 0, u8 id, u8, char path[260]}
static_assert(IOCTL_TDIT_FILTER_MODES == 0x222014 && IOCTL_TDIT_DEVICE_TOUCH_REPORT == 0x22201C);

// The request of the two device controls: the device path in ANSI, zero-terminated in its 260 bytes.
constexpr ULONG TDIT_DEVICE_REQUEST_SIZE = 264;
