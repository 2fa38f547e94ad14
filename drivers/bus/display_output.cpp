// The slots' output as the function table relies on it: which slots use the sender, their count
// and the running flag. No frame sender thread is built into the driver yet, so nothing is read
// from the surfaces and a mode is not sent.
#include "drivers/bus/display_output.h"

#include "drivers/bus/io_count.h"

namespace {

// Clears the slot's output under the state lock; TRUE when it was started.
bool EndOutput(PDEVICE_EXTENSION extension, DISPLAY_SLOT& slot) {
  if (!slot.OutputStarted) return false;
  slot.OutputStarted = FALSE;
  if (--extension->FrameSenderUsers == 0) extension->FrameSenderRunning = 0;
  return true;
}

}  // namespace

BOOLEAN StartSlotOutput(PDISPLAY_SLOT slot, PVOID surface) {
  PDEVICE_EXTENSION extension = slot->DeviceExtension;
  if (!CanAcceptIoRequests(extension)) return FALSE;
  KIRQL irql;
  KeAcquireSpinLock(&extension->DevStateLock, &irql);
  slot->Surface = surface;
  if (!slot->OutputStarted) {
    slot->OutputStarted = TRUE;
    ++extension->FrameSenderUsers;
    extension->FrameSenderRunning = 1;
  }
  KeReleaseSpinLock(&extension->DevStateLock, irql);
  IoDecrement(extension);
  return TRUE;
}

BOOLEAN StopSlotOutput(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot) {
  bool stopped = false;
  KIRQL irql;
  KeAcquireSpinLock(&extension->DevStateLock, &irql);
  if (slot != nullptr) {
    stopped = EndOutput(extension, *slot);
  } else {
    for (DISPLAY_SLOT& each : extension->DisplaySlots) stopped = EndOutput(extension, each) || stopped;
  }
  KeReleaseSpinLock(&extension->DevStateLock, irql);
  return stopped;
}

VOID AnnounceSlotMode(PDISPLAY_SLOT slot) {
  KIRQL irql;
  KeAcquireSpinLock(&slot->ModeLock, &irql);
  slot->ModeChanged = TRUE;
  KeReleaseSpinLock(&slot->ModeLock, irql);
  SignalFrameSender(slot->DeviceExtension);
}

BOOLEAN FrameSenderRuns(PDEVICE_EXTENSION extension) { return extension->FrameSenderRunning != 0; }

VOID SignalFrameSender(PDEVICE_EXTENSION extension) { KeSetEvent(&extension->FrameEvent, IO_NO_INCREMENT, FALSE); }
