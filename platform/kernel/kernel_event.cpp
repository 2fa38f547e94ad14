#include "kernel_event.h"

#include "../base/verifier.h"
#include "dispatcher_control.h"

using platform::kernel::LockDispatcher;

extern "C" {

VOID NTAPI KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
  KOBJECTS type = Type == SynchronizationEvent ? EventSynchronizationObject : EventNotificationObject;
  platform::kernel::InitializeDispatcherHeader(&Event->Header, type, sizeof(KEVENT) / sizeof(LONG), State ? 1 : 0);
}

LONG NTAPI KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN) {
  auto lock = LockDispatcher();
  LONG previous = Event->Header.SignalState;
  Event->Header.SignalState = 1;
  platform::kernel::SatisfyWaitersLocked(&Event->Header);
  return previous;
}

VOID NTAPI KeClearEvent(PRKEVENT Event) {
  auto lock = LockDispatcher();
  Event->Header.SignalState = 0;
}

LONG NTAPI KeResetEvent(PRKEVENT Event) {
  auto lock = LockDispatcher();
  LONG previous = Event->Header.SignalState;
  Event->Header.SignalState = 0;
  return previous;
}

LONG NTAPI KeReadStateEvent(PRKEVENT Event) {
  auto lock = LockDispatcher();
  return Event->Header.SignalState;
}

}  // extern "C"
