#include "kernel_semaphore.h"

#include "../base/verifier.h"
#include "dispatcher_control.h"

namespace platform::kernel {

bool TryReleaseSemaphore(PRKSEMAPHORE semaphore, LONG adjustment, LONG* previous) {
  auto lock = LockDispatcher();
  LONG count = semaphore->Header.SignalState;
  if (previous != nullptr) *previous = count;
  if (adjustment <= 0 || count > semaphore->Limit - adjustment) return false;
  semaphore->Header.SignalState = count + adjustment;
  SatisfyWaitersLocked(&semaphore->Header);
  return true;
}

}  // namespace platform::kernel

extern "C" {

VOID NTAPI KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit) {
  platform::kernel::InitializeDispatcherHeader(&Semaphore->Header, SemaphoreObject, sizeof(KSEMAPHORE) / sizeof(LONG),
                                               Count);
  Semaphore->Limit = Limit;
}

LONG NTAPI KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY, LONG Adjustment, BOOLEAN) {
  LONG previous = 0;
  if (!platform::kernel::TryReleaseSemaphore(Semaphore, Adjustment, &previous))
    platform::VerifierFail("KeReleaseSemaphore would raise the semaphore past its limit");
  return previous;
}

LONG NTAPI KeReadStateSemaphore(PRKSEMAPHORE Semaphore) {
  auto lock = platform::kernel::LockDispatcher();
  return Semaphore->Header.SignalState;
}
}
