#include "io_count.h"

VOID InitializeIoCount(TDIT_IO_COUNT* io) {
  io->Count = 1;
  KeInitializeEvent(&io->IdleEvent, NotificationEvent, TRUE);
  KeInitializeEvent(&io->RemoveEvent, NotificationEvent, FALSE);
  KeInitializeSpinLock(&io->Lock);
}

VOID EnterIo(TDIT_IO_COUNT* io) {
  KIRQL irql;
  KeAcquireSpinLock(&io->Lock, &irql);
  if (InterlockedIncrement(&io->Count) == 2) KeClearEvent(&io->IdleEvent);
  KeReleaseSpinLock(&io->Lock, irql);
}

VOID LeaveIo(TDIT_IO_COUNT* io) {
  KIRQL irql;
  KeAcquireSpinLock(&io->Lock, &irql);
  LONG count = InterlockedDecrement(&io->Count);
  if (count == 1) KeSetEvent(&io->IdleEvent, IO_NO_INCREMENT, FALSE);
  KeReleaseSpinLock(&io->Lock, irql);
  // The removal frees the count once its wait ends: the event is the last thing touched here.
  if (count == 0) KeSetEvent(&io->RemoveEvent, IO_NO_INCREMENT, FALSE);
}

VOID WaitForIoIdle(TDIT_IO_COUNT* io) { KeWaitForSingleObject(&io->IdleEvent, Executive, KernelMode, FALSE, nullptr); }

VOID LeaveIoAndWaitForRemoval(TDIT_IO_COUNT* io) {
  LeaveIo(io);
  KeWaitForSingleObject(&io->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}
