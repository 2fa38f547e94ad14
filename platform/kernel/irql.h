// The interrupt request level, kept per thread. Code runs at PASSIVE_LEVEL unless it raised the
// level itself, holds a spin lock (DISPATCH_LEVEL), runs as a DPC (DISPATCH_LEVEL) or as an
// interrupt service routine (a device level).
#pragma once

#include "kernel_types.h"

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
KIRQL NTAPI KeGetCurrentIrql();
VOID NTAPI KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
VOID NTAPI KeLowerIrql(KIRQL NewIrql);
KIRQL NTAPI KeRaiseIrqlToDpcLevel();
}
