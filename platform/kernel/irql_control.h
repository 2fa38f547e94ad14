// The platform's own controls beside the Windows interface of irql.h: what the platform's other
// parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>
#include <utility>

#include "irql.h"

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
