// Where a HID touch screen keeps, in its input report, the fields a touch frame needs: learnt once
// from the collection's preparsed data, then read from every report. Each finger is one link
// collection with a Contact Identifier (or, on a single-touch screen, the collection of its X).
#pragma once

#include <wdm.h>
#include <hidpi.h>

typedef struct _TOUCH_FIELD {
  ULONG Usage;  // page << 16 | usage
  LONG LogicalMin;
  LONG LogicalMax;
  LONG PhysicalMin;
  LONG PhysicalMax;
  ULONG64 ValueMask;
  USHORT DataIndex;
  USHORT BitSize;
  USHORT ReportCount;
  USHORT ByteOffset;
  UCHAR BitShift;
  BOOLEAN Located;
} TOUCH_FIELD, *PTOUCH_FIELD;

typedef struct _TOUCH_FINGER {
  TOUCH_FIELD ContactId;
  TOUCH_FIELD TipSwitch;
  TOUCH_FIELD InRange;
  TOUCH_FIELD Confidence;
  TOUCH_FIELD X;
  TOUCH_FIELD Y;
} TOUCH_FINGER, *PTOUCH_FINGER;

constexpr ULONG TOUCH_MAX_CONTACTS = 10;
constexpr ULONG TOUCH_FRAME_HEADER = 4;
constexpr ULONG TOUCH_CONTACT_SIZE = 5;
constexpr ULONG TOUCH_FRAME_SIZE = TOUCH_FRAME_HEADER + TOUCH_CONTACT_SIZE * TOUCH_MAX_CONTACTS;
constexpr ULONG TOUCH_SCALE = 0x7FFF;

typedef struct _TOUCH_SCREEN {
  HIDP_CAPS Caps;
  PUCHAR Report;  // the input report length rounded up to 4096
  ULONG ReportBufferSize;
  PTOUCH_FINGER Fingers;
  ULONG FingerCount;
  TOUCH_FIELD ContactCount;
  TOUCH_FIELD ScanTime;
  UCHAR ReportId;
  // Which device it is, for its quirks, and its number in the frames it sends.
  USHORT VendorId;
  USHORT ProductId;
  USHORT VersionNumber;
  UCHAR DeviceNumber;
  // The frame under construction and the last one sent.
  ULONG Expected;
  UCHAR Frame[TOUCH_FRAME_SIZE];
  UCHAR ContactIndex;
  UCHAR LastFrame[TOUCH_FRAME_SIZE];
  ULONG LastFrameSize;
} TOUCH_SCREEN, *PTOUCH_SCREEN;

extern "C" {
// Learns the layout of a Touch Screen collection (Digitizer page, usage 4); the identity and device
// number fields are the caller's. STATUS_NOT_SUPPORTED for another collection or a layout that
// cannot be read (a range among the digitizer values, no usable finger); STATUS_INSUFFICIENT_RESOURCES
// when the pool is exhausted. On failure nothing stays allocated.
NTSTATUS TouchLearnLayout(PHIDP_PREPARSED_DATA preparsed, PTOUCH_SCREEN screen);
VOID TouchFreeLayout(PTOUCH_SCREEN screen);

// The field's value in the screen's report buffer.
ULONG64 TouchReadField(const TOUCH_SCREEN* screen, const TOUCH_FIELD* field);
// A coordinate scaled to 0..0x7FFF over the field's logical range.
USHORT TouchScale(const TOUCH_FIELD* field, ULONG64 value);
}
