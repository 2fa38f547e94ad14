#include "service_state.h"

#include "capture_filter.h"
#include "user_events.h"

TDIT_SERVICE_STATE TditService;

VOID TditLock(PKMUTEX mutex) { KeWaitForSingleObject(mutex, Executive, KernelMode, FALSE, nullptr); }
VOID TditUnlock(PKMUTEX mutex) { KeReleaseMutex(mutex, FALSE); }

BOOLEAN TditLinkPathSet() { return TditService.LinkPath[0] != '\0'; }

VOID TditStartOrStopLink() {
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.LinkMutex);
  TditLock(&s.StateMutex);
  CHAR path[TDIT_LINK_PATH_SIZE];
  RtlCopyMemory(path, s.LinkPath, sizeof path);
  BOOLEAN start = s.PowerState == PowerDeviceD0 && path[0] != '\0';
  TditUnlock(&s.StateMutex);
  if (start) {
    TditStartEngine(s.Engine, path);
  } else {
    TditStopEngine(s.Engine);
    TditLock(&s.StateMutex);
    s.LedFlags = TDIT_LEDS_UNKNOWN;
    s.TouchMask = 0;
    TditUnlock(&s.StateMutex);
  }
  if (start != s.LinkStarted) {
    // The held count starts again from 0, and presses of the old link no longer count.
    s.LinkStarted = start;
    InterlockedIncrement(&s.LinkGeneration);
    InterlockedExchange(&s.HeldCount, 0);
  }
  TditUnlock(&s.LinkMutex);
}

VOID TditClearSharedState() {
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.StateMutex);
  s.LinkPath[0] = '\0';
  s.EdgeState = 0;
  TditUnlock(&s.StateMutex);
  TditStartOrStopLink();
  TditClearPeerEdgeState(s.Engine);
  TditReleaseAllRegistrations();
}

VOID TditSendControlValue(UCHAR type, const VOID* value, ULONG size) {
  TDIT_SEND_DESCRIPTOR send{1, sizeof(TDIT_SEND_DESCRIPTOR), const_cast<PVOID>(value), size, type};
  TditSend(TditService.Engine, &send);
}

VOID TditOnLinkEvent(PVOID, ULONG index) {
  if (index == TDIT_LINK_EVENT_LEDS) {
    TditSetLedFlags(TditPeerState(TditService.Engine).LedFlags);
    return;
  }
  TditSignalUserEvent(index);
}

VOID TditSetLedFlags(USHORT leds) {
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.StateMutex);
  BOOLEAN changed = s.LedFlags != leds;
  s.LedFlags = leds;
  TditUnlock(&s.StateMutex);
  if (changed) TditUpdateKeyboardLeds(leds);
}

LONG TditHoldPress() {
  if (!TditLinkPathSet()) return 0;
  LONG generation = TditService.LinkGeneration;
  InterlockedIncrement(&TditService.HeldCount);
  return generation + 1;
}

VOID TditReleasePress(LONG generation) {
  if (generation == 0 || generation != TditService.LinkGeneration + 1) return;
  LONG held = TditService.HeldCount;
  while (held > 0) {
    LONG seen = InterlockedCompareExchange(&TditService.HeldCount, held - 1, held);
    if (seen == held) return;
    held = seen;
  }
}
