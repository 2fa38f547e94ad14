// The slots' output is the frame sender's: it keeps which slots use it, their count and its thread.
#include "display_output.h"

#include "frame_sender.h"

BOOLEAN StartSlotOutput(PDISPLAY_SLOT slot, PVOID surface) { return StartFrameSender(slot, surface); }

BOOLEAN StopSlotOutput(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot) { return StopFrameSender(extension, slot); }

BOOLEAN EndSlotOutput(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot) {
  BarFrameSender(extension, slot);
  return StopFrameSender(extension, slot);
}

// No client can start the slot's output yet: its interfaces are enabled after this.
VOID AllowSlotOutput(PDISPLAY_SLOT slot) { slot->OutputBarred = FALSE; }

VOID AnnounceSlotMode(PDISPLAY_SLOT slot) { AnnounceModeSet(slot); }

BOOLEAN FrameSenderRuns(PDEVICE_EXTENSION extension) { return extension->FrameSenderRunning != 0; }

VOID SignalFrameSender(PDEVICE_EXTENSION extension) { KeSetEvent(&extension->FrameEvent, IO_NO_INCREMENT, FALSE); }
