#include "kernel_time.h"

#include <thread>

#include "../base/platform_clock.h"
#include "irql_control.h"
#include "kernel_event.h"

namespace {

// The 15.625 ms tick of a standard Windows clock.
constexpr ULONG kTimeIncrement100ns = 156250;

}  // namespace

using platform::PlatformClock;

extern "C" {

ULONGLONG NTAPI KeQueryInterruptTime() { return PlatformClock::InterruptTime100ns(); }

VOID NTAPI KeQueryTickCount(PLARGE_INTEGER TickCount) {
  TickCount->QuadPart = static_cast<LONGLONG>(PlatformClock::InterruptTime100ns() / kTimeIncrement100ns);
}

ULONG NTAPI KeQueryTimeIncrement() { return kTimeIncrement100ns; }

VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER CurrentTime) {
  CurrentTime->QuadPart = static_cast<LONGLONG>(PlatformClock::SystemTime100ns());
}

VOID NTAPI KeStallExecutionProcessor(ULONG MicroSeconds) {
  const ULONGLONG end = PlatformClock::InterruptTime100ns() + static_cast<ULONGLONG>(MicroSeconds) * 10;
  while (PlatformClock::InterruptTime100ns() < end) std::this_thread::yield();
}

NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval) {
  if (platform::kernel::IrqlAbove(APC_LEVEL, "KeDelayExecutionThread")) return STATUS_SUCCESS;
  KEVENT never;
  KeInitializeEvent(&never, NotificationEvent, FALSE);
  KeWaitForSingleObject(&never, DelayExecution, KernelMode, FALSE, Interval);
  return STATUS_SUCCESS;
}

}  // extern "C"
