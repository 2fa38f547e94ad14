#include "remove_lock.h"

#include "../base/verifier.h"
#include "irql_control.h"

namespace {

// Gives back one count; the last one wakes the remover.
void DropCount(PIO_REMOVE_LOCK lock, const char* what) {
  LONG left = __atomic_sub_fetch(&lock->Common.IoCount, 1, __ATOMIC_SEQ_CST);
  if (left < 0 || (left == 0 && !lock->Common.Removed)) {
    platform::VerifierFail(std::string(what) + " released a remove lock more often than it was acquired");
    __atomic_add_fetch(&lock->Common.IoCount, 1, __ATOMIC_SEQ_CST);
    return;
  }
  if (left == 0) KeSetEvent(&lock->Common.RemoveEvent, IO_NO_INCREMENT, FALSE);
}

}  // namespace

extern "C" {

VOID NTAPI IoInitializeRemoveLockEx(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG MaxLockedMinutes,
                                    ULONG HighWatermark, ULONG RemlockSize) {
  UNREFERENCED_PARAMETER(AllocateTag);
  UNREFERENCED_PARAMETER(MaxLockedMinutes);
  UNREFERENCED_PARAMETER(HighWatermark);
  if (RemlockSize != sizeof(IO_REMOVE_LOCK)) {
    platform::VerifierFail("IoInitializeRemoveLock with a lock of " + std::to_string(RemlockSize) + " bytes (expected " +
                           std::to_string(sizeof(IO_REMOVE_LOCK)) + ")");
    return;
  }
  Lock->Common.Removed = FALSE;
  Lock->Common.IoCount = 1;
  KeInitializeEvent(&Lock->Common.RemoveEvent, SynchronizationEvent, FALSE);
}

NTSTATUS NTAPI IoAcquireRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, PCSTR File, ULONG Line, ULONG RemlockSize) {
  UNREFERENCED_PARAMETER(Tag);
  UNREFERENCED_PARAMETER(File);
  UNREFERENCED_PARAMETER(Line);
  UNREFERENCED_PARAMETER(RemlockSize);
  __atomic_add_fetch(&RemoveLock->Common.IoCount, 1, __ATOMIC_SEQ_CST);
  if (!__atomic_load_n(&RemoveLock->Common.Removed, __ATOMIC_SEQ_CST)) return STATUS_SUCCESS;
  DropCount(RemoveLock, "IoAcquireRemoveLock");
  return STATUS_DELETE_PENDING;
}

VOID NTAPI IoReleaseRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize) {
  UNREFERENCED_PARAMETER(Tag);
  UNREFERENCED_PARAMETER(RemlockSize);
  DropCount(RemoveLock, "IoReleaseRemoveLock");
}

VOID NTAPI IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize) {
  UNREFERENCED_PARAMETER(Tag);
  UNREFERENCED_PARAMETER(RemlockSize);
  if (platform::kernel::IrqlAbove(PASSIVE_LEVEL, "IoReleaseRemoveLockAndWait")) return;
  if (__atomic_exchange_n(&RemoveLock->Common.Removed, TRUE, __ATOMIC_SEQ_CST)) {
    platform::VerifierFail("IoReleaseRemoveLockAndWait on a remove lock that is being removed already");
    return;
  }
  DropCount(RemoveLock, "IoReleaseRemoveLockAndWait");  // the caller's own acquire
  DropCount(RemoveLock, "IoReleaseRemoveLockAndWait");  // the count the lock started with
  KeWaitForSingleObject(&RemoveLock->Common.RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}

}  // extern "C"
