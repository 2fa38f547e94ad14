#include "critical_section.h"

#include <mutex>
#include <string>

#include "../../base/verifier.h"
#include "thread_identity.h"

namespace {

// Marks a section whose DebugInfo we set, so that an uninitialised one is recognised: the section's
// semaphore, which this implementation never needs, holds it (a value that fits a handle of either
// processor).
constexpr ULONG_PTR kInitialisedMark = 0x74646373;  // "tdcs"

HANDLE InitialisedMark() { return reinterpret_cast<HANDLE>(kInitialisedMark); }

struct SectionLock {
  std::recursive_mutex mutex;
};

HANDLE ThreadHandleValue(DWORD threadId) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(threadId)); }

SectionLock* LockOf(LPCRITICAL_SECTION section, const char* operation) {
  if (section == nullptr || section->LockSemaphore != InitialisedMark() ||
      section->DebugInfo == nullptr) {
    platform::VerifierFail(std::string(operation) + " on a critical section that is not initialised");
    return nullptr;
  }
  return static_cast<SectionLock*>(section->DebugInfo);
}

bool OwnedByCaller(LPCRITICAL_SECTION section) {
  return section->RecursionCount > 0 && section->OwningThread == ThreadHandleValue(GetCurrentThreadId());
}

void TakeOwnership(LPCRITICAL_SECTION section) {
  section->OwningThread = ThreadHandleValue(GetCurrentThreadId());
  ++section->RecursionCount;
}

}  // namespace

extern "C" {

VOID WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) { InitializeCriticalSectionAndSpinCount(section, 0); }

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  section->DebugInfo = new SectionLock;
  section->LockCount = -1;
  section->RecursionCount = 0;
  section->OwningThread = nullptr;
  section->LockSemaphore = InitialisedMark();
  section->SpinCount = spinCount;
  return TRUE;
}

VOID WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionLock* lock = LockOf(section, "EnterCriticalSection");
  if (lock == nullptr) return;
  lock->mutex.lock();
  TakeOwnership(section);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionLock* lock = LockOf(section, "TryEnterCriticalSection");
  if (lock == nullptr || !lock->mutex.try_lock()) return FALSE;
  TakeOwnership(section);
  return TRUE;
}

VOID WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  SectionLock* lock = LockOf(section, "LeaveCriticalSection");
  if (lock == nullptr) return;
  if (!OwnedByCaller(section)) {
    platform::VerifierFail("LeaveCriticalSection by a thread that does not own the critical section");
    return;
  }
  if (--section->RecursionCount == 0) section->OwningThread = nullptr;
  lock->mutex.unlock();
}

VOID WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
  SectionLock* lock = LockOf(section, "DeleteCriticalSection");
  if (lock == nullptr) return;
  if (section->RecursionCount > 0) {
    platform::VerifierFail("DeleteCriticalSection of a critical section that is still held");
    return;
  }
  delete lock;
  section->DebugInfo = nullptr;
  section->LockSemaphore = nullptr;
  section->SpinCount = 0;
}

}
