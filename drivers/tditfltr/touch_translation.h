// A touch screen's input reports turned into touch frames for the peer: one frame per contact
// count, built over as many reports as the screen spreads it (hybrid mode).
#pragma once

#include "touch_layout.h"

// Sends one frame (device number, contact count, scan time, 5 bytes per contact).
typedef NTSTATUS (*TOUCH_FRAME_SINK)(PVOID context, const UCHAR* frame, ULONG size);

extern "C" {
// Translates every report of the screen's touch report id in the read buffer (`length` bytes, a
// whole number of input reports). TRUE when the buffer held at least one such report.
BOOLEAN TouchTranslateBuffer(PTOUCH_SCREEN screen, const UCHAR* buffer, ULONG length, TOUCH_FRAME_SINK sink,
                             PVOID context);
}
