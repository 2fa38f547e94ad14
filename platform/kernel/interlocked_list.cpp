#include "interlocked_list.h"

#include "spin_lock_control.h"

using platform::kernel::AcquireSpinLockWord;
using platform::kernel::ReleaseSpinLockWord;

namespace {

// Inserts under the lock; returns the entry that was first before, or NULL.
PLIST_ENTRY InsertLocked(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock, VOID (*insert)(PLIST_ENTRY, PLIST_ENTRY),
                         const char* what) {
  if (!AcquireSpinLockWord(lock, what)) return nullptr;
  PLIST_ENTRY first = IsListEmpty(head) ? nullptr : head->Flink;
  insert(head, entry);
  ReleaseSpinLockWord(lock, what);
  return first;
}

}  // namespace

extern "C" {

PLIST_ENTRY NTAPI ExInterlockedInsertHeadList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry, PKSPIN_LOCK Lock) {
  return InsertLocked(ListHead, ListEntry, Lock, InsertHeadList, "ExInterlockedInsertHeadList");
}

PLIST_ENTRY NTAPI ExInterlockedInsertTailList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry, PKSPIN_LOCK Lock) {
  return InsertLocked(ListHead, ListEntry, Lock, InsertTailList, "ExInterlockedInsertTailList");
}

PLIST_ENTRY NTAPI ExInterlockedRemoveHeadList(PLIST_ENTRY ListHead, PKSPIN_LOCK Lock) {
  if (!AcquireSpinLockWord(Lock, "ExInterlockedRemoveHeadList")) return nullptr;
  PLIST_ENTRY entry = IsListEmpty(ListHead) ? nullptr : RemoveHeadList(ListHead);
  ReleaseSpinLockWord(Lock, "ExInterlockedRemoveHeadList");
  return entry;
}

}  // extern "C"
