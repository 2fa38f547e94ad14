// A device's outstanding-I/O count: every request the device is working on holds one count, and
// the device holds one of its own from its creation, so the count rests at 1. IdleEvent is
// signalled while only the device's own count is left, RemoveEvent once removal has given that
// one up and the last request has ended. Up to DISPATCH_LEVEL, apart from the two waits.
#pragma once

#include <wdm.h>

struct TDIT_IO_COUNT {
  volatile LONG Count;
  KEVENT IdleEvent;    // notification
  KEVENT RemoveEvent;  // notification
  // Keeps each change of the count and its events' state one step, so that a request entering
  // as another leaves never leaves the idle event signalled beside a request.
  KSPIN_LOCK Lock;
};

extern "C" {

VOID InitializeIoCount(TDIT_IO_COUNT* io);
VOID EnterIo(TDIT_IO_COUNT* io);
VOID LeaveIo(TDIT_IO_COUNT* io);
// PASSIVE_LEVEL: waits until no request holds a count (the device stops).
VOID WaitForIoIdle(TDIT_IO_COUNT* io);
// PASSIVE_LEVEL: gives up the device's own count and waits until the last request has ended
// (the device goes); nothing may enter afterwards.
VOID LeaveIoAndWaitForRemoval(TDIT_IO_COUNT* io);
}
