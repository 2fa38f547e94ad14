#include "kernel_mutex.h"

#include "../base/verifier.h"
#include "dispatcher_control.h"

extern "C" {

VOID KeInitializeMutex(PRKMUTEX Mutex, ULONG) {
  platform::kernel::InitializeDispatcherHeader(&Mutex->Header, MutantObject, sizeof(KMUTEX) / sizeof(LONG), 1);
  Mutex->MutantListEntry.Flink = Mutex->MutantListEntry.Blink = &Mutex->MutantListEntry;
  Mutex->OwnerThread = nullptr;
  Mutex->Abandoned = FALSE;
  Mutex->ApcDisable = 1;
}

LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN) {
  auto lock = platform::kernel::LockDispatcher();
  LONG previous = Mutex->Header.SignalState;
  if (Mutex->OwnerThread != KeGetCurrentThread() || previous > 0) {
    lock.unlock();
    platform::VerifierFail("KeReleaseMutex by a thread that does not own the mutex");
    return previous;
  }
  if (++Mutex->Header.SignalState == 1) {
    Mutex->OwnerThread = nullptr;
    platform::kernel::SatisfyWaitersLocked(&Mutex->Header);
  }
  return previous;
}

}  // extern "C"
