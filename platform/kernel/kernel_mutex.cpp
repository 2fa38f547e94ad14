#include "kernel_mutex_control.h"

#include "../base/verifier.h"
#include "dispatcher_control.h"
#include "system_thread_control.h"

namespace platform::kernel {
namespace {

// A user-mode mutex says so by not disabling APCs while owned, as a Windows mutant does.
bool IsUserMutant(const KMUTANT* mutant) { return mutant->ApcDisable == 0; }

void LeaveOwnerLocked(PRKMUTANT mutant) {
  LIST_ENTRY* entry = &mutant->MutantListEntry;
  entry->Blink->Flink = entry->Flink;
  entry->Flink->Blink = entry->Blink;
  entry->Flink = entry->Blink = entry;
}

void JoinOwnerLocked(PRKMUTANT mutant, PKTHREAD thread) {
  LIST_ENTRY& head = OwnedMutantsOf(thread);
  LIST_ENTRY* entry = &mutant->MutantListEntry;
  entry->Flink = &head;
  entry->Blink = head.Blink;
  head.Blink->Flink = entry;
  head.Blink = entry;
}

}  // namespace

void InitializeUserMutant(PRKMUTANT mutant) {
  KeInitializeMutex(mutant, 0);
  mutant->ApcDisable = 0;
}

bool TakeFreeMutantLocked(PRKMUTANT mutant, PKTHREAD thread) {
  if (!IsUserMutant(mutant)) return false;
  JoinOwnerLocked(mutant, thread);
  bool abandoned = mutant->Abandoned != FALSE;
  mutant->Abandoned = FALSE;
  return abandoned;
}

void AbandonMutantsOf(PKTHREAD thread) {
  auto lock = LockDispatcher();
  LIST_ENTRY& head = OwnedMutantsOf(thread);
  while (head.Flink != &head) {
    PRKMUTANT mutant = CONTAINING_RECORD(head.Flink, KMUTANT, MutantListEntry);
    LeaveOwnerLocked(mutant);
    mutant->OwnerThread = nullptr;
    mutant->Abandoned = TRUE;
    mutant->Header.SignalState = 1;
    SatisfyWaitersLocked(&mutant->Header);
  }
}

void ForgetUserMutant(PRKMUTANT mutant) {
  auto lock = LockDispatcher();
  LeaveOwnerLocked(mutant);
}

}  // namespace platform::kernel

extern "C" {

VOID NTAPI KeInitializeMutex(PRKMUTEX Mutex, ULONG) {
  platform::kernel::InitializeDispatcherHeader(&Mutex->Header, MutantObject, sizeof(KMUTEX) / sizeof(LONG), 1);
  Mutex->MutantListEntry.Flink = Mutex->MutantListEntry.Blink = &Mutex->MutantListEntry;
  Mutex->OwnerThread = nullptr;
  Mutex->Abandoned = FALSE;
  Mutex->ApcDisable = 1;
}

LONG NTAPI KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN) {
  auto lock = platform::kernel::LockDispatcher();
  LONG previous = Mutex->Header.SignalState;
  if (Mutex->OwnerThread != KeGetCurrentThread() || previous > 0) {
    lock.unlock();
    platform::VerifierFail("KeReleaseMutex by a thread that does not own the mutex");
    return previous;
  }
  if (++Mutex->Header.SignalState == 1) {
    Mutex->OwnerThread = nullptr;
    if (platform::kernel::IsUserMutant(Mutex)) platform::kernel::LeaveOwnerLocked(Mutex);
    platform::kernel::SatisfyWaitersLocked(&Mutex->Header);
  }
  return previous;
}

}  // extern "C"
