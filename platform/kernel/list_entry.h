// Doubly and singly linked list helpers on LIST_ENTRY / SINGLE_LIST_ENTRY. Like Windows, the
// insert and remove helpers check the neighbouring links first: a corrupted list is a verifier
// failure, not silent damage.
#pragma once

#include <string>

#include "../base/verifier.h"
#include "kernel_types.h"

namespace platform::kernel {
// Reports a list whose links do not agree (`what` names the helper). Inline, as the helpers are:
// user-mode code uses them too and does not link the kernel.
inline void ReportCorruptList(const char* what) {
  VerifierFail(std::string(what) + ": list links corrupted (neighbouring entries do not point back)");
}
}  // namespace platform::kernel

FORCEINLINE VOID InitializeListHead(PLIST_ENTRY ListHead) { ListHead->Flink = ListHead->Blink = ListHead; }

FORCEINLINE BOOLEAN IsListEmpty(const LIST_ENTRY* ListHead) { return ListHead->Flink == ListHead; }

// Returns TRUE when the list is empty afterwards.
FORCEINLINE BOOLEAN RemoveEntryList(PLIST_ENTRY Entry) {
  PLIST_ENTRY next = Entry->Flink;
  PLIST_ENTRY prev = Entry->Blink;
  if (next == nullptr || prev == nullptr || next->Blink != Entry || prev->Flink != Entry) {
    platform::kernel::ReportCorruptList("RemoveEntryList");
    return FALSE;
  }
  prev->Flink = next;
  next->Blink = prev;
  return next == prev;
}

FORCEINLINE PLIST_ENTRY RemoveHeadList(PLIST_ENTRY ListHead) {
  PLIST_ENTRY entry = ListHead->Flink;
  if (entry == ListHead) return ListHead;
  RemoveEntryList(entry);
  return entry;
}

FORCEINLINE PLIST_ENTRY RemoveTailList(PLIST_ENTRY ListHead) {
  PLIST_ENTRY entry = ListHead->Blink;
  if (entry == ListHead) return ListHead;
  RemoveEntryList(entry);
  return entry;
}

FORCEINLINE VOID InsertTailList(PLIST_ENTRY ListHead, PLIST_ENTRY Entry) {
  PLIST_ENTRY last = ListHead->Blink;
  if (last->Flink != ListHead) {
    platform::kernel::ReportCorruptList("InsertTailList");
    return;
  }
  Entry->Flink = ListHead;
  Entry->Blink = last;
  last->Flink = Entry;
  ListHead->Blink = Entry;
}

FORCEINLINE VOID InsertHeadList(PLIST_ENTRY ListHead, PLIST_ENTRY Entry) {
  PLIST_ENTRY first = ListHead->Flink;
  if (first->Blink != ListHead) {
    platform::kernel::ReportCorruptList("InsertHeadList");
    return;
  }
  Entry->Flink = first;
  Entry->Blink = ListHead;
  first->Blink = Entry;
  ListHead->Flink = Entry;
}

FORCEINLINE VOID PushEntryList(PSINGLE_LIST_ENTRY ListHead, PSINGLE_LIST_ENTRY Entry) {
  Entry->Next = ListHead->Next;
  ListHead->Next = Entry;
}

FORCEINLINE PSINGLE_LIST_ENTRY PopEntryList(PSINGLE_LIST_ENTRY ListHead) {
  PSINGLE_LIST_ENTRY first = ListHead->Next;
  if (first != nullptr) ListHead->Next = first->Next;
  return first;
}
