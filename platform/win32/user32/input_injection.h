// The kernel process's own way into the computer's system input queue: the scripted user of the
// tests now, the keyboard and mouse class drivers later. The events take the same path as a
// program's SendInput (input_queue.h). Also what the screen shows of the pointer, for the
// composed screen and for tests.
#pragma once

#include <string>
#include <vector>

#include "input_queue.h"
#include "input_types.h"

namespace platform::win32::user32 {

// Takes the events into the queue; the sequence number of the last one (0 when none was taken).
ULONGLONG InjectInput(const std::vector<INPUT>& events);
// A raw input record (a RAWKEYBOARD or RAWMOUSE of `type`) read from the device whose interface is
// `device`, for the windows registered for raw input (WM_INPUT).
void DeliverRawInput(const std::u16string& device, ULONG type, const void* record, ULONG size);
// Waits, up to `realTimeoutMs` of real time, until the event `sequence` and every one before it
// are finished (input_queue.h); false when the time ran out first.
bool WaitInputFinished(ULONGLONG sequence, ULONGLONG realTimeoutMs);
// How many events have been finished since the computer started.
ULONGLONG InputFinishedCount();
// How long, in platform milliseconds, an event waits for a low-level hook's answer before that
// hook is passed over (hooks.h); 1000 unless set.
void SetLowLevelHookTimeout(ULONGLONG ms);

// The cursor the screen shows, where, and whether it is visible.
struct ShownPointer {
  HCURSOR cursor = nullptr;
  POINT position{};
  bool visible = false;
};
ShownPointer ShownCursor();

// The flash requests of windows the foreground lock kept from the foreground, oldest first.
std::vector<FlashRequest> FlashRequests();

}  // namespace platform::win32::user32
