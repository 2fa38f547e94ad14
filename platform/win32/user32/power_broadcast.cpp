#include "power_broadcast.h"

#include <thread>

#include "../../kernel/power_syscalls.h"
#include "window_station_client.h"

namespace platform::win32::user32 {
namespace {

void Broadcast(WPARAM event) {
  SendToOwnTopLevelWindows(WM_POWERBROADCAST, event, 0, kPowerBroadcastTimeoutMs);
}

void Announce(const POWER_USER_EVENT& event) {
  if (event.Kind == PowerEventSleep) {
    Broadcast(PBT_APMQUERYSUSPEND);
    Broadcast(PBT_APMSUSPEND);
  } else if (event.Kind == PowerEventResume) {
    Broadcast(PBT_APMRESUMEAUTOMATIC);
    Broadcast(PBT_APMRESUMESUSPEND);
  }
}

// The kernel goes on with the sleep once the windows have been told.
void ReadQueue(ULONG queue) {
  POWER_USER_EVENT event;
  while (NtGetPowerEvent(queue, nullptr, &event) == STATUS_SUCCESS) {
    Announce(event);
    NtAnswerPowerEvent(queue, event.Sequence);
  }
}

// The queue and its reader stay for the life of the process: nobody waits for the reader, which
// may be waiting in the kernel while the process ends.
struct Announcer {
  Announcer() {
    ULONG queue = 0;
    if (NT_SUCCESS(NtCreatePowerEventQueue(&queue))) std::thread(ReadQueue, queue).detach();
  }
} announcer;

}  // namespace
}  // namespace platform::win32::user32
