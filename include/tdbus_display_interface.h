// What a kernel display client sees of a virtual display: the function table it gets for one
// display slot with IOCTL_TDBUS_GET_DISPLAY_INTERFACE (kernel callers only), the records it hands
// to the table's functions, the callback it registers and the codes that callback receives.
//
// Every function takes the table's Context first. Table A serves primary displays and table B
// secondary ones (IOCTL_TDBUS_SET_DISPLAY_PARAM or the Property function set the slot's flag);
// a function of the wrong table for the slot's flag, or one called while the link device is not
// working, returns FALSE (or does nothing) and changes nothing. RegisterClient, IsSecondary,
// GetEdid and Property serve either kind of slot.
//
// The table was first defined for 32-bit x86, where it is 164 bytes: u32 context, u32 version
// 0x10001, u32 size 120, u32 1, 7 reserved u32, 30 function pointers of 4 bytes, all stdcall.
// This is the native form: the context and every pointer take their natural width, and Size is
// the size of the 30 entries in this form (240 bytes on x64).
#pragma once

#include <wdm.h>

constexpr ULONG TDBUS_DISPLAY_INTERFACE_VERSION = 0x10001;
constexpr ULONG TDBUS_DISPLAY_FUNCTION_COUNT = 30;

// Codes a display client's callback receives (argument in brackets).
enum TDBUS_NOTIFY_CODE : ULONG {
  TDBUS_NOTIFY_DISPLAY_GONE = 10,      // the display is detached, or the device removed
  TDBUS_NOTIFY_POWER_ON = 11,          // the device is back in D0
  TDBUS_NOTIFY_POWER_OFF = 13,         // the device leaves D0
  TDBUS_NOTIFY_SURPRISE_REMOVED = 14,  // surprise removal
  TDBUS_NOTIFY_STOPPING = 16,          // query stop, query remove, stop
  TDBUS_NOTIFY_RESUMED = 19,           // cancelled query stop or query remove
  TDBUS_NOTIFY_ROTATION = 21,          // (pointer to the ULONG rotation)
  TDBUS_NOTIFY_DISPLAY_PARAM = 22,     // (pointer to the ULONG secondary flag)
  TDBUS_NOTIFY_LOCK_SURFACE = 30,      // before the driver reads the surface
  TDBUS_NOTIFY_UNLOCK_SURFACE = 31,    // after the read
};

// A display client's callback: (client context, TDBUS_NOTIFY_* code, argument). It is called
// without any driver lock held.
typedef VOID(NTAPI* PTDBUS_DISPLAY_CALLBACK)(PVOID ClientContext, ULONG Code, PVOID Argument);

// SetMode's mode record.
typedef struct _TDBUS_MODE {
  ULONG Reserved;
  USHORT Width;
  USHORT Height;
  USHORT BitsPerPixel;
  USHORT Pitch;
} TDBUS_MODE;

// SetModeEx's mode record, and the record that carries its rotation.
typedef struct _TDBUS_MODE_EX {
  ULONG Width;
  ULONG Height;
  ULONG BitsPerPixel;
  ULONG Pitch;
} TDBUS_MODE_EX;

typedef struct _TDBUS_MODE_ROTATION {
  ULONG Reserved;
  ULONG Rotation;  // 0 to 3: 0, 90, 180, 270 degrees
} TDBUS_MODE_ROTATION;

// A changed rectangle of the surface, in pixels; right and bottom are exclusive.
typedef struct _TDBUS_DIRTY_RECT {
  LONG Left;
  LONG Top;
  LONG Right;
  LONG Bottom;
} TDBUS_DIRTY_RECT;

// Pointer shape flags.
constexpr ULONG TDBUS_POINTER_NEW_SHAPE = 0x1;
constexpr ULONG TDBUS_POINTER_SHOW = 0x2;  // at (X, Y)
constexpr ULONG TDBUS_POINTER_HIDE = 0x4;

// Pointer shape types; any other type is a 32-bit image copied unchanged, type 4 being one whose
// top byte is an alpha value.
constexpr ULONG TDBUS_POINTER_MONOCHROME = 1;  // AND mask in MaskBits, XOR mask in ImageBits
constexpr ULONG TDBUS_POINTER_COLOR = 2;       // 1-bit mask and colour pixels
constexpr ULONG TDBUS_POINTER_ALPHA = 4;
constexpr ULONG TDBUS_POINTER_COLOR_FORMAT = 6;  // the ImageFormat a colour shape must have

// The pointer shape a client hands to SetPointerShape. On x86 it is 56 bytes with the mask and
// image pointers at 32 and 44.
typedef struct _TDBUS_POINTER_SHAPE {
  ULONG Flags;  // TDBUS_POINTER_NEW_SHAPE, _SHOW, _HIDE
  ULONG Type;   // TDBUS_POINTER_MONOCHROME, _COLOR, or a 32-bit image
  ULONG Width;
  ULONG Height;
  ULONG X;
  ULONG Y;
  ULONG HotSpotX;
  ULONG HotSpotY;
  const VOID* MaskBits;
  ULONG MaskBitsPerPixel;  // a colour shape must have 1
  ULONG MaskPitch;         // bytes
  const VOID* ImageBits;
  ULONG ImageFormat;
  ULONG ImagePitch;  // bytes
} TDBUS_POINTER_SHAPE;

// Property flags: the lowest one set decides what the call does.
constexpr ULONG TDBUS_PROPERTY_GET_ROTATION = 0x1;
constexpr ULONG TDBUS_PROPERTY_SET_ROTATION = 0x2;
constexpr ULONG TDBUS_PROPERTY_GET_SECONDARY = 0x4;
constexpr ULONG TDBUS_PROPERTY_SET_SECONDARY = 0x8;
constexpr ULONG TDBUS_PROPERTY_GET_MODES = 0x20;   // value: mode count; buffer: 32 bytes a mode
constexpr ULONG TDBUS_PROPERTY_GET_EDID = 0x200;   // value in: buffer size, out: EDID length

constexpr ULONG TDBUS_EDID_BLOCK_SIZE = 128;  // what GetEdid copies

typedef BOOLEAN(NTAPI* PTDBUS_SET_MODE)(PVOID Context, const TDBUS_MODE* Mode, ULONG Rotation);
typedef BOOLEAN(NTAPI* PTDBUS_START_OUTPUT)(PVOID Context, PVOID Surface, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR);
typedef BOOLEAN(NTAPI* PTDBUS_STOP_OUTPUT)(PVOID Context);
typedef BOOLEAN(NTAPI* PTDBUS_ADD_DIRTY_RECT)(PVOID Context, const TDBUS_DIRTY_RECT* Rect);
typedef BOOLEAN(NTAPI* PTDBUS_REGISTER_CLIENT)(PVOID Context, PVOID ClientContext, PTDBUS_DISPLAY_CALLBACK Callback,
                                               ULONG_PTR);
typedef ULONG(NTAPI* PTDBUS_IS_SECONDARY)(PVOID Context);
typedef BOOLEAN(NTAPI* PTDBUS_SET_POWER_STATE)(PVOID Context, ULONG On);
typedef BOOLEAN(NTAPI* PTDBUS_GET_EDID)(PVOID Context, PUCHAR Buffer);  // TDBUS_EDID_BLOCK_SIZE bytes
typedef BOOLEAN(NTAPI* PTDBUS_SET_POINTER_SHAPE)(PVOID Context, const TDBUS_POINTER_SHAPE* Shape);
typedef BOOLEAN(NTAPI* PTDBUS_PROPERTY)(PVOID Context, ULONG Flags, PULONG Value, PVOID Buffer);
typedef BOOLEAN(NTAPI* PTDBUS_SET_MODE_EX)(PVOID Context, const TDBUS_MODE_EX* Mode, ULONG_PTR,
                                           const TDBUS_MODE_ROTATION* Rotation);
// The entries that answer at once without doing anything.
typedef VOID(NTAPI* PTDBUS_IGNORE)(PVOID Context);
typedef VOID(NTAPI* PTDBUS_IGNORE_1)(PVOID Context, ULONG_PTR);
typedef BOOLEAN(NTAPI* PTDBUS_ANSWER)(PVOID Context);
typedef BOOLEAN(NTAPI* PTDBUS_ANSWER_1)(PVOID Context, ULONG_PTR);
typedef BOOLEAN(NTAPI* PTDBUS_ANSWER_2)(PVOID Context, ULONG_PTR, ULONG_PTR);
typedef BOOLEAN(NTAPI* PTDBUS_ANSWER_5)(PVOID Context, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR);

typedef struct _TDBUS_DISPLAY_FUNCTIONS {
  PTDBUS_SET_MODE SetMode;                 // 0
  PTDBUS_IGNORE_1 Ignore1;                 // 1
  PTDBUS_IGNORE_1 Ignore2;                 // 2
  PTDBUS_START_OUTPUT StartOutput;         // 3
  PTDBUS_STOP_OUTPUT StopOutput;           // 4
  PTDBUS_ADD_DIRTY_RECT AddDirtyRect;      // 5
  PTDBUS_REGISTER_CLIENT RegisterClient;   // 6
  PTDBUS_ANSWER AnswerTrue7;               // 7: TRUE
  PTDBUS_IS_SECONDARY IsSecondary;         // 8
  PTDBUS_ANSWER_2 AnswerTrue9;             // 9: table B only, TRUE
  PTDBUS_ANSWER_1 AnswerFalse10;           // 10: table B only, FALSE
  PTDBUS_ANSWER AnswerFalse11;             // 11: table B only, FALSE
  PTDBUS_SET_POWER_STATE SetPowerState;    // 12
  PTDBUS_ANSWER_1 AnswerFalse13;           // 13: table B only, FALSE
  PTDBUS_IGNORE Ignore14;                  // 14: table B only
  PTDBUS_GET_EDID GetEdid;                 // 15
  PTDBUS_ANSWER_5 AnswerFalse16;           // 16: FALSE
  PTDBUS_ANSWER_1 AnswerFalse17;           // 17: FALSE
  PTDBUS_SET_POINTER_SHAPE SetPointerShape;  // 18
  PTDBUS_PROPERTY Property;                // 19
  PTDBUS_SET_MODE_EX SetModeEx;            // 20
  PVOID Unused[9];                         // 21 to 29: NULL
} TDBUS_DISPLAY_FUNCTIONS;

// IOCTL_TDBUS_GET_DISPLAY_INTERFACE's answer.
typedef struct _TDBUS_DISPLAY_INTERFACE {
  PVOID Context;  // the display slot
  ULONG Version;  // TDBUS_DISPLAY_INTERFACE_VERSION
  ULONG Size;     // sizeof(TDBUS_DISPLAY_FUNCTIONS)
  ULONG One;      // 1
  ULONG Reserved[7];
  TDBUS_DISPLAY_FUNCTIONS Functions;
} TDBUS_DISPLAY_INTERFACE;

static_assert(sizeof(TDBUS_MODE) == 12 && offsetof(TDBUS_MODE, Width) == 4 && offsetof(TDBUS_MODE, Pitch) == 10);
static_assert(sizeof(TDBUS_MODE_EX) == 16 && offsetof(TDBUS_MODE_ROTATION, Rotation) == 4);
static_assert(sizeof(TDBUS_DIRTY_RECT) == 16);
static_assert(sizeof(TDBUS_DISPLAY_FUNCTIONS) == TDBUS_DISPLAY_FUNCTION_COUNT * sizeof(PVOID));
#ifdef _WIN64
static_assert(sizeof(TDBUS_POINTER_SHAPE) == 64 && offsetof(TDBUS_POINTER_SHAPE, MaskBits) == 32 &&
              offsetof(TDBUS_POINTER_SHAPE, MaskBitsPerPixel) == 40 && offsetof(TDBUS_POINTER_SHAPE, ImageBits) == 48 &&
              offsetof(TDBUS_POINTER_SHAPE, ImagePitch) == 60);
static_assert(sizeof(TDBUS_DISPLAY_INTERFACE) == 288 && offsetof(TDBUS_DISPLAY_INTERFACE, Version) == 8 &&
              offsetof(TDBUS_DISPLAY_INTERFACE, Reserved) == 20 && offsetof(TDBUS_DISPLAY_INTERFACE, Functions) == 48 &&
              offsetof(TDBUS_DISPLAY_INTERFACE, Functions.SetModeEx) == 48 + 20 * 8);
#else
static_assert(sizeof(TDBUS_POINTER_SHAPE) == 56 && offsetof(TDBUS_POINTER_SHAPE, MaskBits) == 32 &&
              offsetof(TDBUS_POINTER_SHAPE, MaskBitsPerPixel) == 36 && offsetof(TDBUS_POINTER_SHAPE, ImageBits) == 44 &&
              offsetof(TDBUS_POINTER_SHAPE, ImagePitch) == 52);
static_assert(sizeof(TDBUS_DISPLAY_FUNCTIONS) == 120, "the size field of the x86 table");
static_assert(sizeof(TDBUS_DISPLAY_INTERFACE) == 164 && offsetof(TDBUS_DISPLAY_INTERFACE, Version) == 4 &&
              offsetof(TDBUS_DISPLAY_INTERFACE, Size) == 8 && offsetof(TDBUS_DISPLAY_INTERFACE, Reserved) == 16 &&
              offsetof(TDBUS_DISPLAY_INTERFACE, Functions) == 44 &&
              offsetof(TDBUS_DISPLAY_INTERFACE, Functions.SetModeEx) == 44 + 20 * 4);
#endif
