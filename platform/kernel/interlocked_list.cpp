#include "platform/kernel/interlocked_list.h"

#include <string>

#include "platform/base/verifier.h"

namespace platform::kernel {
void ReportCorruptList(const char* what) {
  VerifierFail(std::string(what) + ": list links corrupted (neighbouring entries do not point back)");
}
}  // namespace platform::kernel

using platform::kernel::AcquireSpinLockWord;
using platform::kernel::ReleaseSpinLockWord;

extern "C" {

PLIST_ENTRY ExInterlockedInsertHeadList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry, PKSPIN_LOCK Lock) {
  if (!AcquireSpinLockWord(Lock, "ExInterlockedInsertHeadList")) return nullptr;
  PLIST_ENTRY first = IsListEmpty(ListHead) ? nullptr : ListHead->Flink;
  InsertHeadList(ListHead, ListEntry);
  ReleaseSpinLockWord(Lock, "ExInterlockedInsertHeadList");
  return first;
}

PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry, PKSPIN_LOCK Lock) {
  if (!AcquireSpinLockWord(Lock, "ExInterlockedInsertTailList")) return nullptr;
  PLIST_ENTRY first = IsListEmpty(ListHead) ? nullptr : ListHead->Flink;
  InsertTailList(ListHead, ListEntry);
  ReleaseSpinLockWord(Lock, "ExInterlockedInsertTailList");
  return first;
}

PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY ListHead, PKSPIN_LOCK Lock) {
  if (!AcquireSpinLockWord(Lock, "ExInterlockedRemoveHeadList")) return nullptr;
  PLIST_ENTRY entry = IsListEmpty(ListHead) ? nullptr : RemoveHeadList(ListHead);
  ReleaseSpinLockWord(Lock, "ExInterlockedRemoveHeadList");
  return entry;
}

}  // extern "C"
