#include "spin_lock_control.h"

#include <sched.h>

#include <atomic>

#include "../base/verifier.h"
#include "irql_control.h"

namespace platform::kernel {
namespace {

thread_local char threadIdentity;

ULONG_PTR Self() { return reinterpret_cast<ULONG_PTR>(&threadIdentity); }

std::atomic_ref<ULONG_PTR> Word(PKSPIN_LOCK lock) { return std::atomic_ref<ULONG_PTR>(*lock); }

}  // namespace

bool AcquireSpinLockWord(PKSPIN_LOCK lock, const char* what) {
  auto word = Word(lock);
  if (word.load(std::memory_order_relaxed) == Self()) {
    VerifierFail(std::string(what) + ": spin lock acquired recursively by the thread that holds it (deadlock)");
    return false;
  }
  for (unsigned spins = 0;; ++spins) {
    ULONG_PTR expected = 0;
    if (word.compare_exchange_weak(expected, Self(), std::memory_order_acquire, std::memory_order_relaxed)) return true;
    // The holder may have been preempted (a Linux thread at "DISPATCH_LEVEL" still is): let it run.
    if (spins > 64) sched_yield();
  }
}

bool ReleaseSpinLockWord(PKSPIN_LOCK lock, const char* what) {
  auto word = Word(lock);
  ULONG_PTR owner = word.load(std::memory_order_relaxed);
  if (owner == 0) {
    VerifierFail(std::string(what) + ": spin lock released that is not held");
    return false;
  }
  if (owner != Self()) {
    VerifierFail(std::string(what) + ": spin lock released by a thread other than the one that acquired it");
    return false;
  }
  word.store(0, std::memory_order_release);
  return true;
}

}  // namespace platform::kernel

using platform::kernel::AcquireSpinLockWord;
using platform::kernel::ReleaseSpinLockWord;

extern "C" {

VOID NTAPI KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { *SpinLock = 0; }

VOID NTAPI KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
  KIRQL old = PASSIVE_LEVEL;
  if (platform::kernel::IrqlAbove(DISPATCH_LEVEL, "KeAcquireSpinLock")) return;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  *OldIrql = old;
  if (!AcquireSpinLockWord(SpinLock, "KeAcquireSpinLock")) KeLowerIrql(old);
}

VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
  if (!ReleaseSpinLockWord(SpinLock, "KeReleaseSpinLock")) return;
  KeLowerIrql(NewIrql);
}

VOID NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
  if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
    platform::VerifierFail("KeAcquireSpinLockAtDpcLevel called below DISPATCH_LEVEL");
    return;
  }
  AcquireSpinLockWord(SpinLock, "KeAcquireSpinLockAtDpcLevel");
}

VOID NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
  ReleaseSpinLockWord(SpinLock, "KeReleaseSpinLockFromDpcLevel");
}

VOID FASTCALL KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle) {
  LockHandle->LockQueue.Next = nullptr;
  LockHandle->LockQueue.Lock = nullptr;
  LockHandle->OldIrql = KeGetCurrentIrql();
  if (platform::kernel::IrqlAbove(DISPATCH_LEVEL, "KeAcquireInStackQueuedSpinLock")) return;
  KeRaiseIrql(DISPATCH_LEVEL, &LockHandle->OldIrql);
  if (!AcquireSpinLockWord(SpinLock, "KeAcquireInStackQueuedSpinLock")) {
    KeLowerIrql(LockHandle->OldIrql);
    return;
  }
  LockHandle->LockQueue.Lock = SpinLock;
}

VOID FASTCALL KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE LockHandle) {
  PKSPIN_LOCK lock = LockHandle->LockQueue.Lock;
  if (lock == nullptr) {
    platform::VerifierFail("KeReleaseInStackQueuedSpinLock: spin lock released that is not held");
    return;
  }
  if (!ReleaseSpinLockWord(lock, "KeReleaseInStackQueuedSpinLock")) return;
  LockHandle->LockQueue.Lock = nullptr;
  KeLowerIrql(LockHandle->OldIrql);
}

}  // extern "C"
