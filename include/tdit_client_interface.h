// The kernel client interface of the input service (tditdrv): how a kernel driver attaches itself
// to one channel of the service's link engine without user-mode help.
//
// Two kinds of client. The inject client (channel 0) turns the peer's input into local input: it
// queues read requests of its own and receives, one entry per request, every input entry the
// peer sends and every entry queued locally (IOCTL_TDIT_SEND_KEYS, IOCTL_TDIT_SEND_TOUCH). The
// capture client (channel 1) takes local input away for the peer: it sends input entries and
// feeds mouse motion and held keys to the service's edge detector.
//
// Connecting: open TDIT_KERNEL_CLIENT_PATH from the kernel (ZwCreateFile, share read and write,
// FILE_OPEN_IF, FILE_SYNCHRONOUS_IO_NONALERT), reference the file object, optionally check
// IOCTL_TDIT_GET_VERSION (major 1, minor 1), then send IOCTL_TDIT_CONNECT_CLIENT with one
// TDIT_CLIENT_INTERFACE as input and output (SendIoControlSync), the client's fields filled and
// the rest zero. Only kernel-mode requests connect (else STATUS_ACCESS_DENIED); a record shorter
// than this build's gives STATUS_BUFFER_TOO_SMALL; a channel above 1 or a null context gives
// STATUS_UNSUCCESSFUL and leaves the channel as it was. On success the driver's fields are filled
// and the client's callbacks are registered on the channel, replacing an earlier client of it.
// Keep the file object referenced and the record; close the handle (the client then holds no
// client slot of the control device).
//
// Every entry point takes the channel handle first and the client's context second; a context
// that is neither null nor the one registered on the channel gives STATUS_INVALID_PARAMETER, as
// does a handle that names no channel. Entry points other than TditDisconnect may be called at up
// to DISPATCH_LEVEL.
//
// Disconnecting: call TditDisconnect at PASSIVE_LEVEL, never from inside a callback. It resets the
// channel (ClientReset, then every queued read request handed back through ClientDeliver with a
// null entry), forgets the callbacks and returns only when no callback into the client runs any
// more; no callback comes after it returns. Then dereference the file object.
//
// Callbacks are called without engine locks held: ClientDeliver, ClientReset and the LED-flag
// ClientNotify from the service's receive thread, the mode ClientNotify and ClientHotKey from the
// thread that changes the modes or registers a hot key; all at PASSIVE_LEVEL.
#pragma once

#include <basetsd.h>
#include <ntstatus.h>

#include <cstddef>

#include "tdit_ioctl.h"

// Message types of the entries on the link; a variable entry has bit 7 set on the wire, but a
// delivered entry never shows it.
constexpr UCHAR TDIT_MSG_KEYBOARD = 0x11;             // one KEYBOARD_INPUT_DATA (12 bytes)
constexpr UCHAR TDIT_MSG_MOUSE = 0x12;                // one MOUSE_INPUT_DATA (24 bytes), relative
constexpr UCHAR TDIT_MSG_TOUCH = 0x13;                // one touch frame (4 + 5 x contacts bytes)
constexpr UCHAR TDIT_MSG_KEYBOARD_INDICATORS = 0x21;  // u16 LED flags
constexpr UCHAR TDIT_MSG_PEER_INPUT = 0x22;           // u32 the sender's mouse mode, 2
constexpr UCHAR TDIT_MSG_PEER_SIDE = 0x23;            // u32 side of the sender's peer
constexpr UCHAR TDIT_MSG_EDGE_STATE = 0x24;           // u32 the sender's edge state
constexpr UCHAR TDIT_MSG_TOUCH_MASK = 0x25;           // u64 the sender's touch mask
constexpr UCHAR TDIT_MSG_RESET = 0x26;                // u32 0

#pragma pack(push, 1)
// One entry as delivered: the type, the payload's length and the payload.
typedef struct _TDIT_ENTRY {
  UCHAR Type;
  UCHAR Length;
  USHORT Marker;  // 0x4449
  UCHAR Payload[1];
} TDIT_ENTRY, *PTDIT_ENTRY;
#pragma pack(pop)

// The channel handle: opaque to clients.
typedef struct _TDIT_CHANNEL TDIT_CHANNEL, *PTDIT_CHANNEL;

constexpr ULONG TDIT_INJECT_CHANNEL = 0;
constexpr ULONG TDIT_CAPTURE_CHANNEL = 1;
// The most read requests, or nodes of entries, one channel queues.
constexpr LONG TDIT_QUEUE_LIMIT = 128;

typedef struct _TDIT_SEND_DESCRIPTOR {
  ULONG Version;  // 1
  ULONG Size;     // sizeof(TDIT_SEND_DESCRIPTOR)
  PVOID Data;     // whole records of the type: 12 bytes per key, 24 per mouse record, one frame
  ULONG DataSize;
  UCHAR MessageType;
} TDIT_SEND_DESCRIPTOR, *PTDIT_SEND_DESCRIPTOR;
#ifdef _WIN64
static_assert(sizeof(TDIT_SEND_DESCRIPTOR) == 24);
#else
static_assert(sizeof(TDIT_SEND_DESCRIPTOR) == 20 && offsetof(TDIT_SEND_DESCRIPTOR, DataSize) == 12);
#endif

typedef struct _TDIT_READ_DESCRIPTOR {
  ULONG Version;   // 0
  ULONG Size;      // 16
  PVOID Request;   // the client's own read request; opaque to the engine
} TDIT_READ_DESCRIPTOR, *PTDIT_READ_DESCRIPTOR;
#ifdef _WIN64
static_assert(sizeof(TDIT_READ_DESCRIPTOR) == 16);
#else
static_assert(sizeof(TDIT_READ_DESCRIPTOR) == 12);
#endif

typedef struct _TDIT_DELIVERY_DESCRIPTOR {
  ULONG Version;      // 0
  ULONG Size;         // 24; 0 in a reset delivery
  PVOID Request;      // one of the client's queued read requests
  PTDIT_ENTRY Entry;  // null in a reset delivery: complete the request without data
} TDIT_DELIVERY_DESCRIPTOR, *PTDIT_DELIVERY_DESCRIPTOR;
#ifdef _WIN64
static_assert(sizeof(TDIT_DELIVERY_DESCRIPTOR) == 24);
#else
static_assert(sizeof(TDIT_DELIVERY_DESCRIPTOR) == 16);
#endif

// ClientNotify types and operations.
constexpr ULONG TDIT_NOTIFY_LED_FLAGS = 1;    // u16, 2 bytes
constexpr ULONG TDIT_NOTIFY_ONE_MODE = 2;     // u32 mouse mode, 4 bytes
constexpr ULONG TDIT_NOTIFY_THREE_MODES = 3;  // u32 keyboard, mouse, touch, 12 bytes
constexpr ULONG TDIT_NOTIFY_GET = 1;
constexpr ULONG TDIT_NOTIFY_SET = 2;

// The client's callbacks. A failing three-mode ClientNotify is retried as a one-mode notify.
typedef NTSTATUS (NTAPI* TDIT_CLIENT_NOTIFY)(PTDIT_CHANNEL channel, PVOID context, ULONG type, ULONG operation, PVOID data,
                                       ULONG size);
// Inject client only. A delivery that does not succeed did not take the entry: the same entry
// goes to the next queued read request. The entry is the engine's; copy what is kept.
typedef NTSTATUS (NTAPI* TDIT_CLIENT_DELIVER)(PTDIT_CHANNEL channel, PVOID context, PTDIT_DELIVERY_DESCRIPTOR descriptor);
// Capture client only: the whole IOCTL_TDIT_HOTKEY input (byte 0 set: watch the slot's keys, 0:
// stop; a stop carries no keys, count 0). `requestContext` is null. A failure makes the
// registration fail.
typedef NTSTATUS (NTAPI* TDIT_CLIENT_HOT_KEY)(PTDIT_CHANNEL channel, PVOID context, PVOID request, PVOID requestContext);
// The channel is being reset; its queued read requests are handed back after this returns.
typedef NTSTATUS (NTAPI* TDIT_CLIENT_RESET)(PTDIT_CHANNEL channel, PVOID context);

// The driver's entry points.
typedef NTSTATUS (NTAPI* TDIT_DISCONNECT)(PTDIT_CHANNEL channel, PVOID context);
// Channel 0 only: type TDIT_NOTIFY_LED_FLAGS, operation TDIT_NOTIFY_SET, at least 2 bytes; the
// LED flags go to the peer.
typedef NTSTATUS (NTAPI* TDIT_SEND_CONTROL)(PTDIT_CHANNEL channel, PVOID context, ULONG type, ULONG operation, PVOID data,
                                      ULONG size);
// Channel 0: queues one read request (STATUS_INSUFFICIENT_RESOURCES at TDIT_QUEUE_LIMIT,
// STATUS_UNSUCCESSFUL while the link is down or the client is not connected).
typedef NTSTATUS (NTAPI* TDIT_SUBMIT_READ)(PTDIT_CHANNEL channel, PVOID context, PTDIT_READ_DESCRIPTOR descriptor);
// Channel 0: takes the request off the queue if it is still there; success either way.
typedef NTSTATUS (NTAPI* TDIT_CANCEL_READ)(PTDIT_CHANNEL channel, PVOID context, PTDIT_READ_DESCRIPTOR descriptor);
// Channel 1: queues all the records for the peer or none (STATUS_INSUFFICIENT_RESOURCES); a
// class the peer refuses is dropped with success.
typedef NTSTATUS (NTAPI* TDIT_SEND_INPUT)(PTDIT_CHANNEL channel, PVOID context, PTDIT_SEND_DESCRIPTOR descriptor);
// Channel 1: signals the event registered for hot-key slot 0 to 7.
typedef NTSTATUS (NTAPI* TDIT_SIGNAL_HOT_KEY)(PTDIT_CHANNEL channel, PVOID context, ULONG slot);
// Channel 1: MOUSE_INPUT_DATA records for the edge detector.
typedef NTSTATUS (NTAPI* TDIT_TRACK_MOUSE)(PTDIT_CHANNEL channel, PVOID context, const VOID* records, ULONG count);
// Channel 1: a key or button went down (non-zero) or up while the link runs.
typedef NTSTATUS (NTAPI* TDIT_KEY_HELD)(PTDIT_CHANNEL channel, PVOID context, ULONG down);

// The record IOCTL_TDIT_CONNECT_CLIENT exchanges. Pointer-sized fields: 280 bytes in this build,
// 144 in a 32-bit one. The entry points a channel does not offer are null.
typedef struct _TDIT_CLIENT_INTERFACE {
  // Filled by the client.
  ULONG Channel;  // TDIT_INJECT_CHANNEL or TDIT_CAPTURE_CHANNEL
  ULONG Zero;
  PVOID Context;  // non-null
  TDIT_CLIENT_NOTIFY ClientNotify;
  TDIT_CLIENT_DELIVER ClientDeliver;  // inject client; null for a capture client
  TDIT_CLIENT_HOT_KEY ClientHotKey;   // capture client; null for an inject client
  TDIT_CLIENT_RESET ClientReset;      // may be null
  PVOID ClientReserved[12];
  // Filled by the driver.
  PTDIT_CHANNEL ChannelHandle;
  TDIT_DISCONNECT TditDisconnect;
  TDIT_SEND_CONTROL TditSendControl;
  TDIT_SUBMIT_READ TditSubmitRead;      // channel 0
  TDIT_CANCEL_READ TditCancelRead;      // channel 0
  TDIT_SEND_INPUT TditSendInput;        // channel 1
  TDIT_SIGNAL_HOT_KEY TditSignalHotKey;  // channel 1
  PVOID DriverReserved;
  TDIT_TRACK_MOUSE TditTrackMouse;  // channel 1
  TDIT_KEY_HELD TditKeyHeld;        // channel 1
  PVOID Reserved[7];
} TDIT_CLIENT_INTERFACE, *PTDIT_CLIENT_INTERFACE;
#ifdef _WIN64
static_assert(sizeof(TDIT_CLIENT_INTERFACE) == 280 && offsetof(TDIT_CLIENT_INTERFACE, ClientReset) == 40 &&
              offsetof(TDIT_CLIENT_INTERFACE, ChannelHandle) == 144 &&
              offsetof(TDIT_CLIENT_INTERFACE, TditTrackMouse) == 208 && offsetof(TDIT_CLIENT_INTERFACE, Reserved) == 224);
#else
static_assert(sizeof(TDIT_CLIENT_INTERFACE) == 144 && offsetof(TDIT_CLIENT_INTERFACE, ClientReset) == 24 &&
              offsetof(TDIT_CLIENT_INTERFACE, ChannelHandle) == 76 &&
              offsetof(TDIT_CLIENT_INTERFACE, TditTrackMouse) == 108 && offsetof(TDIT_CLIENT_INTERFACE, Reserved) == 116);
#endif

// IOCTL_TDIT_GET_VERSION's answer.
constexpr UCHAR TDIT_VERSION_MAJOR = 1;
constexpr UCHAR TDIT_VERSION_MINOR = 1;
