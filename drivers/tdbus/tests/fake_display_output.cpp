#include "drivers/tdbus/tests/fake_display_output.h"

namespace tdbus::testing {

FakeOutput& Output() {
  static FakeOutput output;
  return output;
}

}  // namespace tdbus::testing

using tdbus::testing::Output;

BOOLEAN StartSlotOutput(PDISPLAY_SLOT slot, PVOID surface) {
  if (Output().startFails) return FALSE;
  Output().started.push_back(surface);
  slot->Surface = surface;
  slot->OutputStarted = TRUE;
  return TRUE;
}

BOOLEAN StopSlotOutput(PDEVICE_EXTENSION, PDISPLAY_SLOT slot) {
  Output().stopped.push_back(slot);
  bool was = slot != nullptr && slot->OutputStarted;
  if (slot != nullptr) slot->OutputStarted = FALSE;
  return was;
}

VOID AnnounceSlotMode(PDISPLAY_SLOT slot) {
  Output().announced.push_back(slot);
  if (slot->ModeLock != 0) Output().modeLockFreeAtAnnounce = false;  // a held lock holds its owner
}

BOOLEAN FrameSenderRuns(PDEVICE_EXTENSION) { return Output().running; }

VOID SignalFrameSender(PDEVICE_EXTENSION) { ++Output().signals; }
