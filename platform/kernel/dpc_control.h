// The platform's own controls beside the Windows interface of dpc.h, for interrupt delivery.
#pragma once

namespace platform::kernel {

// Marks the calling thread as an interrupt vector's: the DPCs its interrupt service routines
// queue are left for it (RunDpcsQueuedByInterrupt) instead of waking the DPC thread.
void RunDpcsAfterInterrupts();
// On such a thread at PASSIVE_LEVEL, after its service routines have returned: runs the DPCs
// queued meanwhile, in queue order and one at a time with the DPC thread, as the processor an
// interrupt came to runs them when its level drops. A few at most: the DPC thread takes on what
// is left, or what was queued while it was running one.
void RunDpcsQueuedByInterrupt();

}  // namespace platform::kernel
