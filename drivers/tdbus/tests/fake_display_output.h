// A stand-in for the frame sender behind display_output.h, for tests of the display function
// table on its own: it records what the table asks of it and runs only when told to.
#pragma once

#include <vector>

#include "drivers/tdbus/display_output.h"

namespace tdbus::testing {

struct FakeOutput {
  bool running = false;    // what FrameSenderRuns answers
  bool startFails = false;  // StartSlotOutput answers FALSE
  std::vector<PVOID> started;  // surfaces, one a StartSlotOutput
  std::vector<PDISPLAY_SLOT> stopped;  // one a StopSlotOutput (NULL: all)
  std::vector<PDISPLAY_SLOT> announced;
  int signals = 0;
  bool modeLockFreeAtAnnounce = true;  // every announcement came with ModeLock released
};

// Reset by the tests, read after the calls.
FakeOutput& Output();

}  // namespace tdbus::testing
