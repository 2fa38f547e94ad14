// The records of the virtual displays: ten display slots per link device, each with its
// association record. The I/O controls attach and detach displays in them, the display service
// binds a display number to a slot through its association record, and a kernel display client
// drives the slot's mode, surface and pointer through them.
#pragma once

#include <wdm.h>

#include "display_pointer_shape.h"
#include "tdbus_display_interface.h"

struct _DEVICE_EXTENSION;

constexpr ULONG kDisplaySlotCount = 10;
constexpr ULONG kDisplayEdidSize = 512;
constexpr ULONG kDirtyRingSize = 128;
constexpr LONG kNoDisplay = -1;

// Pool tags.
constexpr ULONG kModeListTag = TD_POOL_TAG('T', 'V', 'K', '_');
constexpr ULONG kAssociationTag = TD_POOL_TAG('a', 's', 's', 'c');

// Association states.
enum DISPLAY_ASSOCIATION_STATE : UCHAR {
  AssociationNone = 0,
  AssociationClient = 1,
  AssociationRegistered = 3,  // the association interface is registered, no client yet
};

// One slot's binding to a display number (non-paged, it holds dispatcher objects).
typedef struct _DISPLAY_ASSOCIATION {
  struct _DEVICE_EXTENSION* DeviceExtension;
  PDEVICE_OBJECT PhysicalDeviceObject;
  UNICODE_STRING AssociationInterfaceName;  // empty buffer: no association interface
  KMUTEX Mutex;                             // every change of this record is made holding it
  KEVENT ClientEvent;                       // notification event: a display client registered
  ULONG Reserved;
  LONG AssociatedNumber;  // -1: none
  ULONGLONG LastChange;   // interrupt time of the last association request
  UCHAR One;
  UCHAR State;  // DISPLAY_ASSOCIATION_STATE
  UCHAR SlotNumber;
} DISPLAY_ASSOCIATION, *PDISPLAY_ASSOCIATION;

// One entry of a slot's mode list.
typedef struct _DISPLAY_MODE_ENTRY {
  ULONG Index;
  USHORT Width;
  USHORT Height;
  USHORT BitsPerPixel;
  USHORT Frequency;
  ULONG One;
  ULONG Zero[2];
  UCHAR Valid;  // 1
  UCHAR Reserved[7];
} DISPLAY_MODE_ENTRY, *PDISPLAY_MODE_ENTRY;

static_assert(sizeof(DISPLAY_MODE_ENTRY) == 32);

typedef struct _DISPLAY_SLOT {
  ULONG SlotNumber;
  BOOLEAN Free;  // may be taken by an attach
  UNICODE_STRING DisplayInterfaceName;  // the slot's GUID_DEVINTERFACE_TDBUS_DISPLAY instance
  LONG DisplayId;                       // kNoDisplay: none
  PDISPLAY_ASSOCIATION Association;
  struct _DEVICE_EXTENSION* DeviceExtension;
  PDISPLAY_POINTER Cursor;
  PVOID PrimaryContext;
  PVOID SecondaryContext;
  PTDBUS_DISPLAY_CALLBACK PrimaryCallback;
  PTDBUS_DISPLAY_CALLBACK SecondaryCallback;
  ULONG ModeCapacity;  // entries the mode list has room for
  ULONG ModeCount;
  PDISPLAY_MODE_ENTRY Modes;
  UCHAR Edid[kDisplayEdidSize];
  ULONG EdidLength;
  PVOID Surface;
  ULONG Pitch;
  ULONG Width;
  ULONG Height;
  ULONG Bpp;
  ULONG BitsPerPixel;
  ULONG FormatCode;
  ULONG ModePitch;
  KSPIN_LOCK ModeLock;  // guards the mode, power and change flags
  BOOLEAN DisplayPower;
  BOOLEAN PowerChanged;
  KSPIN_LOCK RingLock;  // guards the dirty-rectangle ring and the pointer
  TDBUS_DIRTY_RECT DirtyRing[kDirtyRingSize];  // an empty rectangle: no entry
  ULONG RingHead;  // the oldest entry
  ULONG RingTail;  // where the next one goes
  ULONG FrameWidth;
  ULONG FrameHeight;
  ULONG Secondary;  // nonzero: a secondary display
  ULONG Rotation;   // 0 to 3
  LONG FullRect[4];
  BOOLEAN CursorShown;
  ULONG LastCursorX;
  ULONG LastCursorY;
  BOOLEAN ModeChanged;
  BOOLEAN OutputStarted;  // the slot counts as a user of the frame sender
  BOOLEAN OutputBarred;   // its display is being detached: no output starts until it is filled again
  ULONG StartedByB;
} DISPLAY_SLOT, *PDISPLAY_SLOT;
