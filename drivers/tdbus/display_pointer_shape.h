// The mouse pointer of one display slot as the driver keeps it: the shape the display client last
// set (converted to 32-bit pixels), its hot spot, position and visibility. The frame sender draws
// it into the regions it sends.
//
// Every field and the image are changed only holding the slot's RingLock, so a reader takes what
// it needs with SnapshotPointer, which copies it under that lock, and never follows Image itself.
#pragma once

#include <wdm.h>

#include "tdbus_display_interface.h"

struct _DEVICE_EXTENSION;
struct _DISPLAY_SLOT;

constexpr ULONG kPointerTag = TD_POOL_TAG('h', 'w', 'c', ' ');
constexpr ULONG kNoPointerPosition = 0xFFFF;
constexpr ULONG kPointerMaxSide = 64;  // larger shapes are cut to 64 x 64
constexpr ULONG kPointerImageSize = kPointerMaxSide * kPointerMaxSide * 4;
// The format of a converted monochrome or colour shape: top byte 0 replaces the screen pixel,
// 0xFF combines it with XOR.
constexpr ULONG kPointerConvertedFormat = 8;

// One slot's pointer (non-paged). On x86 it is 56 bytes with the image pointer at 44.
typedef struct _DISPLAY_POINTER {
  struct _DEVICE_EXTENSION* DeviceExtension;
  ULONG Width;  // at most kPointerMaxSide
  ULONG Height;
  ULONG Pitch;  // Width x 4
  ULONG HotSpotX;
  ULONG HotSpotY;
  ULONG X;  // kNoPointerPosition: none
  ULONG Y;
  ULONG LastSentX;  // kNoPointerPosition until the pointer has been sent
  ULONG LastSentY;
  BOOLEAN Visible;
  PULONG Image;  // Width x Height pixels, Pitch bytes a row; NULL: no shape
  ULONG Format;  // kPointerConvertedFormat, or the client's type for a copied 32-bit image
  ULONG ImageCapacity;
} DISPLAY_POINTER, *PDISPLAY_POINTER;

#ifdef _WIN64
static_assert(sizeof(DISPLAY_POINTER) == 64 && offsetof(DISPLAY_POINTER, Width) == 8 &&
              offsetof(DISPLAY_POINTER, Visible) == 44 && offsetof(DISPLAY_POINTER, Image) == 48 &&
              offsetof(DISPLAY_POINTER, ImageCapacity) == 60);
#else
static_assert(sizeof(DISPLAY_POINTER) == 56 && offsetof(DISPLAY_POINTER, Width) == 4 &&
              offsetof(DISPLAY_POINTER, Visible) == 40 && offsetof(DISPLAY_POINTER, Image) == 44 &&
              offsetof(DISPLAY_POINTER, ImageCapacity) == 52);
#endif

// A consistent copy of a slot's pointer.
typedef struct _DISPLAY_POINTER_SNAPSHOT {
  ULONG Width;
  ULONG Height;
  ULONG Pitch;
  ULONG HotSpotX;
  ULONG HotSpotY;
  ULONG X;
  ULONG Y;
  ULONG Format;
  BOOLEAN Visible;
  BOOLEAN HasImage;  // FALSE: no shape, Pixels are zero
  ULONG Pixels[kPointerMaxSide * kPointerMaxSide];  // Pitch bytes a row
} DISPLAY_POINTER_SNAPSHOT;

// A pointer with no shape, not visible, at no position (NULL without pool). PASSIVE_LEVEL.
PDISPLAY_POINTER CreatePointer(struct _DEVICE_EXTENSION* extension);
// Frees the pointer and its image.
VOID FreePointer(PDISPLAY_POINTER pointer);
// What a display client's SetPointerShape asks, in order: a new shape (converted to 32-bit pixels
// and cut to 64 x 64; a shape that cannot be converted or stored leaves the pointer hidden with no
// shape), showing it at (X, Y), hiding it. FALSE when a step fails. Wakes the frame sender. Any
// IRQL up to DISPATCH_LEVEL.
BOOLEAN ApplyPointerShape(struct _DISPLAY_SLOT* slot, const TDBUS_POINTER_SHAPE& shape);
// Copies the slot's pointer under its RingLock; FALSE when the slot has no pointer record. Any
// IRQL up to DISPATCH_LEVEL.
BOOLEAN SnapshotPointer(struct _DISPLAY_SLOT* slot, DISPLAY_POINTER_SNAPSHOT* snapshot);
