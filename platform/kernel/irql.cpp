#include "irql_control.h"

#include "../base/verifier.h"

namespace platform::kernel {
namespace {
thread_local KIRQL currentIrql = PASSIVE_LEVEL;
}

void SetCurrentIrql(KIRQL irql) { currentIrql = irql; }

std::string IrqlName(KIRQL irql) {
  switch (irql) {
    case PASSIVE_LEVEL: return "PASSIVE_LEVEL";
    case APC_LEVEL: return "APC_LEVEL";
    case DISPATCH_LEVEL: return "DISPATCH_LEVEL";
    default: return "IRQL " + std::to_string(irql);
  }
}

void CheckIrqlRestored(const char* what, KIRQL entered) {
  if (currentIrql == entered) return;
  VerifierFail(std::string(what) + " returned at " + IrqlName(currentIrql) + " but was called at " +
               IrqlName(entered) + ": IRQL not restored");
  currentIrql = entered;
}

bool IrqlAbove(KIRQL highest, const char* what) {
  if (currentIrql <= highest) return false;
  VerifierFail(std::string(what) + " at " + IrqlName(currentIrql) + " (allowed up to " + IrqlName(highest) + ")");
  return true;
}

}  // namespace platform::kernel

using platform::kernel::IrqlName;

extern "C" {

KIRQL NTAPI KeGetCurrentIrql() { return platform::kernel::currentIrql; }

VOID NTAPI KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
  KIRQL current = platform::kernel::currentIrql;
  if (OldIrql != nullptr) *OldIrql = current;
  if (NewIrql < current) {
    platform::VerifierFail("KeRaiseIrql to " + IrqlName(NewIrql) + ", below the current " + IrqlName(current));
    return;
  }
  platform::kernel::currentIrql = NewIrql;
}

VOID NTAPI KeLowerIrql(KIRQL NewIrql) {
  KIRQL current = platform::kernel::currentIrql;
  if (NewIrql > current) {
    platform::VerifierFail("KeLowerIrql to " + IrqlName(NewIrql) + ", above the current " + IrqlName(current));
    return;
  }
  platform::kernel::currentIrql = NewIrql;
}

KIRQL NTAPI KeRaiseIrqlToDpcLevel() {
  KIRQL old = PASSIVE_LEVEL;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  return old;
}

}  // extern "C"
