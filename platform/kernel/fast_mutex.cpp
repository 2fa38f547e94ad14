#include "fast_mutex.h"

#include <atomic>

#include "../base/verifier.h"
#include "irql_control.h"
#include "system_thread.h"

namespace {

// Count is 1 when free; each acquirer takes one off, so a count below 0 after taking means others
// are queued on the event, and the releaser hands over through it.
std::atomic_ref<LONG> Count(PFAST_MUTEX m) { return std::atomic_ref<LONG>(const_cast<LONG&>(m->Count)); }

// Read by threads that check whether they own the mutex while another takes it over.
std::atomic_ref<PVOID> Owner(PFAST_MUTEX m) { return std::atomic_ref<PVOID>(m->Owner); }

}  // namespace

extern "C" {

VOID NTAPI ExInitializeFastMutex(PFAST_MUTEX FastMutex) {
  FastMutex->Count = 1;
  FastMutex->Owner = nullptr;
  FastMutex->Contention = 0;
  FastMutex->OldIrql = 0;
  KeInitializeEvent(&FastMutex->Event, SynchronizationEvent, FALSE);
}

VOID FASTCALL ExAcquireFastMutex(PFAST_MUTEX FastMutex) {
  if (platform::kernel::IrqlAbove(APC_LEVEL, "ExAcquireFastMutex")) return;
  if (Owner(FastMutex).load(std::memory_order_relaxed) == KeGetCurrentThread()) {
    platform::VerifierFail("ExAcquireFastMutex: fast mutex acquired recursively by its owner (deadlock)");
    return;
  }
  KIRQL old = PASSIVE_LEVEL;
  KeRaiseIrql(APC_LEVEL, &old);
  if (Count(FastMutex).fetch_sub(1) != 1) {
    std::atomic_ref<ULONG>(FastMutex->Contention).fetch_add(1);
    KeWaitForSingleObject(&FastMutex->Event, Executive, KernelMode, FALSE, nullptr);
  }
  Owner(FastMutex).store(KeGetCurrentThread(), std::memory_order_relaxed);
  FastMutex->OldIrql = old;
}

VOID FASTCALL ExReleaseFastMutex(PFAST_MUTEX FastMutex) {
  if (Owner(FastMutex).load(std::memory_order_relaxed) != KeGetCurrentThread()) {
    platform::VerifierFail("ExReleaseFastMutex by a thread that does not own the fast mutex");
    return;
  }
  KIRQL old = static_cast<KIRQL>(FastMutex->OldIrql);
  Owner(FastMutex).store(nullptr, std::memory_order_relaxed);
  if (Count(FastMutex).fetch_add(1) != 0) KeSetEvent(&FastMutex->Event, 0, FALSE);
  KeLowerIrql(old);
}

}  // extern "C"
