// The input service's control device and its I/O controls, as the input library and the kernel
// clients reach them. All are METHOD_BUFFERED and FILE_ANY_ACCESS on device type 0x22; input and
// output share the system buffer. A buffer shorter than its control asks for gives
// STATUS_BUFFER_TOO_SMALL; every failure returns no data.
#pragma once

#include <basetsd.h>
#include <devioctl.h>

#include <cstddef>

#define TDIT_IOCTL(function) CTL_CODE(FILE_DEVICE_UNKNOWN, function, METHOD_BUFFERED, FILE_ANY_ACCESS)

// The names the control device answers to: user mode opens "\\.\tditdrv\Tandor", kernel clients
// "\Device\tditdrv\Tandor"; any other file name is refused.
#define TDIT_DEVICE_NAME u"\\Device\\tditdrv"
#define TDIT_DOS_DEVICE_NAME u"\\DosDevices\\tditdrv"
#define TDIT_KERNEL_CLIENT_PATH u"\\Device\\tditdrv\\Tandor"
#define TDIT_CLIENT_FILE_NAME u"\\Tandor"

#define IOCTL_TDIT_GET_VERSION TDIT_IOCTL(0x800)             // out 8: {u8 1, u8 1, 0...}; any caller
#define IOCTL_TDIT_FILTER_ENABLE TDIT_IOCTL(0x801)           // in 8: {u8 set, 3 pad, u32 mask}
#define IOCTL_TDIT_INPUT_MODE TDIT_IOCTL(0x802)              // in 8: {u8 set, u8 classes, 2 pad, u32 mode}
#define IOCTL_TDIT_LINK_PATH TDIT_IOCTL(0x803)               // in 264: {u8 set, 3 pad, char path[260]}
#define IOCTL_TDIT_KEYBOARD_INDICATORS TDIT_IOCTL(0x804)     // in 8: {u8 set, 3 pad, u16 leds}
#define IOCTL_TDIT_REGISTER_EVENT TDIT_IOCTL(0x805)          // in 16: {u8 register, 3 pad, u32 index, u64 handle}
#define IOCTL_TDIT_PEER_SIDE TDIT_IOCTL(0x806)               // in 8: {u8 set, 3 pad, u32 side}
#define IOCTL_TDIT_EDGE_STATE TDIT_IOCTL(0x807)              // in 8: {u8 set, 3 pad, u32 side}
#define IOCTL_TDIT_HOTKEY TDIT_IOCTL(0x808)                  // in 16 + 8 x count
#define IOCTL_TDIT_SEND_KEYS TDIT_IOCTL(0x809)               // in 8 + 8 x count
#define IOCTL_TDIT_SEND_TOUCH TDIT_IOCTL(0x80B)              // in 8 + 5 x count
#define IOCTL_TDIT_INPUT_MODES TDIT_IOCTL(0x80C)             // in 16: {u32 set, u32 keyboard, mouse, touch}
#define IOCTL_TDIT_SET_TOUCH_MASK TDIT_IOCTL(0x80D)          // in 8: u64 mask
#define IOCTL_TDIT_GET_PEER_TOUCH_MASK TDIT_IOCTL(0x80E)     // out 8: u64 mask
#define IOCTL_TDIT_CURSOR_POSITION TDIT_IOCTL(0x80F)         // in 12: {u8 set, u8 valid, 2 pad, i32 x, i32 y}
#define IOCTL_TDIT_RESET TDIT_IOCTL(0x810)                   // in 1
#define IOCTL_TDIT_REG_CREATE_KEY TDIT_IOCTL(0x850)          // TDIT_REG_KEY_REQUEST
#define IOCTL_TDIT_REG_OPEN_KEY TDIT_IOCTL(0x851)            // TDIT_REG_KEY_REQUEST
#define IOCTL_TDIT_REG_CLOSE_KEY TDIT_IOCTL(0x852)           // in 8: u64 handle
#define IOCTL_TDIT_REG_FLUSH_KEY TDIT_IOCTL(0x853)           // in 8: u64 handle
#define IOCTL_TDIT_REG_ENUM_VALUE TDIT_IOCTL(0x857)          // enumerate request
#define IOCTL_TDIT_REG_QUERY_VALUE TDIT_IOCTL(0x858)         // query request
#define IOCTL_TDIT_REG_SET_VALUE TDIT_IOCTL(0x859)           // set request
#define IOCTL_TDIT_CONNECT_CLIENT TDIT_IOCTL(0x900)          // in and out TDIT_CLIENT_INTERFACE; kernel callers

static_assert(IOCTL_TDIT_GET_VERSION == 0x222000 && IOCTL_TDIT_RESET == 0x222040);
static_assert(IOCTL_TDIT_REG_CREATE_KEY == 0x222140 && IOCTL_TDIT_REG_SET_VALUE == 0x222164);
static_assert(IOCTL_TDIT_CONNECT_CLIENT == 0x222400);

// Input modes, one per class: what happens to this computer's input of the class.
constexpr ULONG TDIT_MODE_LOCAL = 0;
constexpr ULONG TDIT_MODE_SUPPRESS = 1;  // local input of the class is discarded
constexpr ULONG TDIT_MODE_REMOTE = 2;    // local input goes to the peer, not to the local stack
constexpr ULONG TDIT_MODE_INJECT = 4;    // this computer receives the peer's input of the class
constexpr ULONG TDIT_MODE_LIMIT = 16;

// Input class bits (filter masks, mode targets, refused classes).
constexpr ULONG TDIT_CLASS_KEYBOARD = 1;
constexpr ULONG TDIT_CLASS_MOUSE = 2;
constexpr ULONG TDIT_CLASS_TOUCH = 8;

// Event indices of IOCTL_TDIT_REGISTER_EVENT: the service's own numbering, not the codes of the
// input library's callback to its client (tdit_api.h), which is why they carry the service's name.
constexpr ULONG TDIT_SERVICE_EVENT_KEPT = 0;        // never signalled
constexpr ULONG TDIT_SERVICE_EVENT_PEER_SIDE = 1;   // the peer's side changed
constexpr ULONG TDIT_SERVICE_EVENT_RETURN = 2;      // input returns to this computer
constexpr ULONG TDIT_SERVICE_EVENT_GO_REMOTE = 3;   // the cursor was pushed into the edge facing the peer
constexpr ULONG TDIT_SERVICE_EVENT_TOUCH_MASK = 4;  // the peer's touch mask changed
constexpr ULONG TDIT_SERVICE_EVENT_SLOTS = 5;
constexpr ULONG TDIT_HOTKEY_SLOTS = 8;
constexpr ULONG TDIT_LINK_PATH_SIZE = 260;

// Registry proxy buffers (offsets from the start of the system buffer).
typedef struct _TDIT_REG_KEY_REQUEST {
  ULONG64 Key;         // out: the key's handle for later proxy requests of this client
  ULONG NameLength;    // bytes of the path that follows, non-zero
  ULONG Options;       // IOCTL_TDIT_REG_OPEN_KEY only
  WCHAR Path[1];       // NT key path, zero-terminated inside the input
} TDIT_REG_KEY_REQUEST;

typedef struct _TDIT_REG_ENUM_REQUEST {
  ULONG64 Key;
  ULONG Index;
  ULONG Type;          // out
  ULONG NameLength;    // out, bytes
  ULONG NameBufferSize;
  WCHAR Name[1];
} TDIT_REG_ENUM_REQUEST;

typedef struct _TDIT_REG_QUERY_REQUEST {
  ULONG64 Key;
  ULONG NameAreaSize;  // non-zero
  ULONG DataLength;    // out: the value's whole length
  ULONG DataBufferSize;
  WCHAR Name[1];       // then the data buffer at 20 + NameAreaSize
} TDIT_REG_QUERY_REQUEST;

typedef struct _TDIT_REG_SET_REQUEST {
  ULONG64 Key;
  ULONG Type;
  ULONG NameAreaSize;  // non-zero
  ULONG DataSize;
  WCHAR Name[1];       // then the data at 20 + NameAreaSize
} TDIT_REG_SET_REQUEST;

static_assert(offsetof(TDIT_REG_KEY_REQUEST, Path) == 16 && offsetof(TDIT_REG_ENUM_REQUEST, Name) == 24 &&
              offsetof(TDIT_REG_QUERY_REQUEST, Name) == 20 && offsetof(TDIT_REG_SET_REQUEST, Name) == 20);
