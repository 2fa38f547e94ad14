#include "io_count.h"

LONG IoIncrement(PDEVICE_EXTENSION extension) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->IoCountLock, &irql);
  LONG count = ++extension->OutstandingIO;
  if (count == 2) KeClearEvent(&extension->IdleEvent);
  KeReleaseSpinLock(&extension->IoCountLock, irql);
  return count;
}

LONG IoDecrement(PDEVICE_EXTENSION extension) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->IoCountLock, &irql);
  LONG count = --extension->OutstandingIO;
  if (count == 1) KeSetEvent(&extension->IdleEvent, IO_NO_INCREMENT, FALSE);
  if (count == 0) KeSetEvent(&extension->RemoveEvent, IO_NO_INCREMENT, FALSE);
  KeReleaseSpinLock(&extension->IoCountLock, irql);
  return count;
}
