// Time services on the platform clock: interrupt time and ticks since the computer started, the
// system time, busy stalls and thread delays.
#pragma once

#include "kernel_types.h"

extern "C" {
ULONGLONG NTAPI KeQueryInterruptTime();
VOID NTAPI KeQueryTickCount(PLARGE_INTEGER TickCount);
// 100 ns units per clock tick.
ULONG NTAPI KeQueryTimeIncrement();
VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
VOID NTAPI KeStallExecutionProcessor(ULONG MicroSeconds);
NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval);
}
