// The interrupt request level, kept per thread. Code runs at PASSIVE_LEVEL unless it raised the
// level itself, holds a spin lock (DISPATCH_LEVEL), runs as a DPC (DISPATCH_LEVEL) or as an
// interrupt service routine (a device level).
#pragma once

#include <string>
#include <utility>

#include "platform/kernel/kernel_types.h"

#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define CMCI_LEVEL 5
#define PROFILE_LEVEL 15
#define CLOCK_LEVEL 13
#define IPI_LEVEL 14
#define POWER_LEVEL 14
#define HIGH_LEVEL 15

extern "C" {
KIRQL KeGetCurrentIrql();
VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
VOID KeLowerIrql(KIRQL NewIrql);
KIRQL KeRaiseIrqlToDpcLevel();
}

namespace platform::kernel {

// Sets the calling thread's level without the raise/lower checks: for the platform's own threads
// (the DPC thread, interrupt delivery) and for restoring a level after a verifier failure.
void SetCurrentIrql(KIRQL irql);

std::string IrqlName(KIRQL irql);

// Checks that `what` (a dispatch routine, completion routine, DPC, work item...) returned at the
// level it was entered at; if not, reports it and puts the level back.
void CheckIrqlRestored(const char* what, KIRQL entered);

// Runs `routine` and checks that it returned at the level it was called at.
template <typename Routine>
decltype(auto) CallCheckingIrql(const char* what, Routine&& routine) {
  struct Check {
    const char* what;
    KIRQL entered;
    ~Check() { CheckIrqlRestored(what, entered); }
  } check{what, KeGetCurrentIrql()};
  return std::forward<Routine>(routine)();
}

// Reports a call made at too high a level (`what` names the operation): true when the caller's
// level is above `highest`, so the operation must be refused.
bool IrqlAbove(KIRQL highest, const char* what);

}  // namespace platform::kernel
