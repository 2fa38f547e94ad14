#include "io_count.h"

LONG IoIncrement(PDEVICE_EXTENSION extension) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->IoCountLock, &irql);
  LONG count = InterlockedIncrement(&extension->OutstandingIO);
  if (count == 2) KeClearEvent(&extension->StopEvent);
  KeReleaseSpinLock(&extension->IoCountLock, irql);
  return count;
}

LONG IoDecrement(PDEVICE_EXTENSION extension) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->IoCountLock, &irql);
  LONG count = InterlockedDecrement(&extension->OutstandingIO);
  if (count == 1) KeSetEvent(&extension->StopEvent, IO_NO_INCREMENT, FALSE);
  if (count == 0) KeSetEvent(&extension->RemoveEvent, IO_NO_INCREMENT, FALSE);
  KeReleaseSpinLock(&extension->IoCountLock, irql);
  return count;
}

BOOLEAN CanAcceptIoRequests(PDEVICE_EXTENSION extension) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->DevStateLock, &irql);
  BOOLEAN accept = extension->DeviceState == Working;
  if (accept) IoIncrement(extension);
  KeReleaseSpinLock(&extension->DevStateLock, irql);
  return accept;
}

VOID SetDeviceState(PDEVICE_EXTENSION extension, BUS_DEVICE_STATE state, bool saveOld) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->DevStateLock, &irql);
  if (saveOld) extension->PrevDevState = extension->DeviceState;
  extension->DeviceState = state;
  KeReleaseSpinLock(&extension->DevStateLock, irql);
}

ULONG GetDeviceState(PDEVICE_EXTENSION extension) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->DevStateLock, &irql);
  ULONG state = extension->DeviceState;
  KeReleaseSpinLock(&extension->DevStateLock, irql);
  return state;
}
