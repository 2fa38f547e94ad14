// The input service's state, one per driver: the input modes and where input goes, the peer's
// side and the edges, the keyboard LEDs, the user events and hot keys, the link path and the link
// engine, and the class devices the capture filters sit on. The I/O controls, the capture filters
// and the client interface read and change it under its locks.
#pragma once

#include <wdm.h>

#include "tdit_ioctl.h"
#include "transfer_engine.h"

constexpr ULONG TDIT_SIGNATURE = 'T' | 'D' << 8 | 'I' << 16 | 'T' << 24;
constexpr ULONG TDIT_KIND_CONTROL = 1;
constexpr ULONG TDIT_KIND_FILTER = 4;
constexpr ULONG TDIT_DEVICE_KIND_MASK = 0xF;
constexpr USHORT TDIT_LEDS_UNKNOWN = 0xFBAD;
constexpr ULONG TDIT_CLIENT_SLOTS = 4;

// Every device extension of the driver begins so.
typedef struct _TDIT_EXTENSION_HEADER {
  ULONG Signature;  // TDIT_SIGNATURE
  ULONG Kind;       // bits 0-3 the kind, 4-7 a filter's class, 8-11 its source
} TDIT_EXTENSION_HEADER;

typedef struct _TDIT_EVENT_SLOT {
  PFILE_OBJECT Owner;
  PKEVENT Event;
  ULONG64 Handle;
} TDIT_EVENT_SLOT;

typedef struct _TDIT_HOTKEY_SLOT {
  UCHAR Request[16];
  PFILE_OBJECT Owner;
  PKEVENT Event;
  BOOLEAN RegisteredWithClient;
} TDIT_HOTKEY_SLOT;

typedef struct _TDIT_CLASS_DEVICE TDIT_CLASS_DEVICE, *PTDIT_CLASS_DEVICE;

typedef struct _TDIT_SERVICE_STATE {
  PDRIVER_OBJECT Driver;
  PDEVICE_OBJECT ControlDevice;
  PTDIT_CLASS_DEVICE Attached;  // newest first
  PTDIT_LINK_ENGINE Engine;
  PVOID AttachThread;
  KMUTEX AttachMutex;
  KMUTEX DeviceListMutex;
  KMUTEX StateMutex;
  // Serialises starting and stopping the link; never taken by the engine's threads, so a stop
  // waiting for them cannot wait on a thread that waits on it.
  KMUTEX LinkMutex;
  KEVENT AttachStopEvent;
  // Removals of keyboards and mice that took their filter's record and still tear the filter
  // down (under the device list mutex); a capture stop waits for them.
  LONG RemovalsInFlight;
  KEVENT RemovalsDone;  // set while there are none
  // Guards the event objects of the slots, which are signalled at up to DISPATCH_LEVEL.
  KSPIN_LOCK SignalLock;
  TDIT_EVENT_SLOT Events[TDIT_SERVICE_EVENT_SLOTS];
  TDIT_HOTKEY_SLOT HotKeys[TDIT_HOTKEY_SLOTS];
  ULONG FilterTypes;
  ULONG EnabledMask;
  CHAR LinkPath[TDIT_LINK_PATH_SIZE];
  ULONG KeyboardMode;
  ULONG MouseMode;
  ULONG TouchMode;
  USHORT LedFlags;
  ULONG EdgeState;
  ULONG64 TouchMask;
  ULONG PowerState;
  // Keys and buttons held down while the link runs; never below 0. A press counts only in the
  // link generation it was made in, so a button held across a link start does not lower it.
  volatile LONG HeldCount;
  volatile LONG LinkGeneration;
  BOOLEAN LinkStarted;  // under the link mutex
  LONG CursorX;
  LONG CursorY;
  UCHAR CursorValid;
  ULONG VariableDescriptor;
  ULONG DisableFilterMask;
  volatile LONG Unloading;
} TDIT_SERVICE_STATE;

extern TDIT_SERVICE_STATE TditService;

VOID TditLock(PKMUTEX mutex);
VOID TditUnlock(PKMUTEX mutex);

// Starts the engine when the control device is in D0 and a link path is set, else stops it (the
// held count back to 0, the LED flags unknown). Call without the state mutex held.
VOID TditStartOrStopLink();
// The link path emptied (and the link stopped), the edge states 0, every registration released.
VOID TditClearSharedState();
// Signals the user event registered at `index`, if any; up to DISPATCH_LEVEL.
VOID TditSignalUserEvent(ULONG index);
// The engine's events: the peer's side, input and touch mask changed, or its LED flags arrived.
VOID TditOnLinkEvent(PVOID context, ULONG index);
BOOLEAN TditLinkPathSet();
// Stores the LED flags and, when they changed, sets them on every physical keyboard.
VOID TditSetLedFlags(USHORT leds);
// Sends one control value of `size` bytes to the peer (dropped while the link is down).
VOID TditSendControlValue(UCHAR type, const VOID* value, ULONG size);

// The held count: a press raises it while a link path is set and answers the generation it
// counted in (0: not counted); a release lowers it only for a press of the current generation.
LONG TditHoldPress();
VOID TditReleasePress(LONG generation);
