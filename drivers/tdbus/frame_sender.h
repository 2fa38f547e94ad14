// The frame sender: one system thread per link device that, in link mode 1, sends the picture of
// every display slot whose output is started to the peer as "TDgt" messages on data channel 0.
// Each pass over the slots sends a slot's pending mode set first, then a pending power change,
// moves the pointer, and sends the next changed rectangle the display client queued (widened,
// aligned, clipped to the current mode, converted, optionally as baseline JPEG). When a pass found
// nothing to do the thread waits for the frame event at most 1 s; a second of quiet sends every
// powered display in full once, raw.
//
// The slots' OutputStarted flags and the user count belong to StartFrameSender and
// StopFrameSender, which are atomic against each other: the count is always the number of slots
// whose OutputStarted is set, the thread runs while it is not 0, and after StopFrameSender returns
// the thread no longer reads the stopped slot's surface (for a forced stop: any surface).
#pragma once

#include "bus_device.h"

// The frame sender's locks and event; at AddDevice.
VOID InitializeFrameSender(PDEVICE_EXTENSION extension);

// Starts output of `slot` from `surface` (the client's frame buffer for the slot's current mode):
// the slot becomes a user (once: a slot already started keeps its one count, with the new
// surface) and the thread is started when it does not run. FALSE outside Working or when the
// thread cannot be created (the slot is then not started). PASSIVE_LEVEL.
BOOLEAN StartFrameSender(PDISPLAY_SLOT slot, PVOID surface);

// Bars `slot`, or every slot when NULL, from starting output until the slot is filled again: a
// client that starts its output while its display is being detached gets none (its surface goes
// with the display). PASSIVE_LEVEL.
VOID BarFrameSender(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot);

// Stops output of `slot`, or of every slot when `slot` is NULL (a forced stop: query stop, query
// remove, stop, surprise removal, remove, D3, leaving link mode 1, detaching every display). The
// thread ends with the last user and the call waits for it. TRUE when `slot` (any slot, for a
// forced stop) was a user. PASSIVE_LEVEL, never from the thread itself.
BOOLEAN StopFrameSender(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot);

// The slot's mode has been set. While the thread runs it sends TDGT_MODE_SET before the next
// picture of the slot; otherwise the message goes out at once at PASSIVE_LEVEL, or from a work
// item when called above it. Any IRQL up to DISPATCH_LEVEL.
VOID AnnounceModeSet(PDISPLAY_SLOT slot);
