// Where the display slots meet the frame sender: the function table, the detach controls and the
// Plug and Play and power paths start and stop a slot's output and announce its mode through
// these calls only.
#pragma once

#include "bus_device.h"

// The slot becomes a user of the frame sender (once, however often it is started), reading
// `surface`; the sender runs while it has a user. FALSE outside Working or when the sender cannot
// run. PASSIVE_LEVEL.
BOOLEAN StartSlotOutput(PDISPLAY_SLOT slot, PVOID surface);
// Output of `slot`, or of every slot when NULL, is stopped; once this returns the sender no longer
// reads their surfaces. TRUE when a stopped slot was a user. PASSIVE_LEVEL.
BOOLEAN StopSlotOutput(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot);
// The display of `slot` (of every slot when NULL) goes: its output is stopped as StopSlotOutput
// does and none starts again until the slot holds a display anew. PASSIVE_LEVEL.
BOOLEAN EndSlotOutput(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot);
// The slot holds a display anew: its output may start.
VOID AllowSlotOutput(PDISPLAY_SLOT slot);
// The slot's mode has changed and goes to the peer before the slot's next picture. Any IRQL up to
// DISPATCH_LEVEL.
VOID AnnounceSlotMode(PDISPLAY_SLOT slot);
// The frame sender runs (some slot uses it).
BOOLEAN FrameSenderRuns(PDEVICE_EXTENSION extension);
// Wakes the frame sender: a slot has something new to send.
VOID SignalFrameSender(PDEVICE_EXTENSION extension);
