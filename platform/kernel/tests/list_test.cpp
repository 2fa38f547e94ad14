#include "platform/kernel/interlocked_list.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/base/verifier.h"
#include "platform/kernel/interlocked.h"

namespace {

struct Item {
  int value;
  LIST_ENTRY link;
};

std::vector<int> Values(LIST_ENTRY* head) {
  std::vector<int> values;
  for (LIST_ENTRY* e = head->Flink; e != head; e = e->Flink) values.push_back(CONTAINING_RECORD(e, Item, link)->value);
  return values;
}

TEST(ListEntry, InsertAndRemoveKeepTheOrder) {
  LIST_ENTRY head;
  InitializeListHead(&head);
  EXPECT_TRUE(IsListEmpty(&head));
  Item items[4] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}};
  InsertTailList(&head, &items[1].link);
  InsertTailList(&head, &items[2].link);
  InsertHeadList(&head, &items[0].link);
  InsertTailList(&head, &items[3].link);
  EXPECT_EQ(Values(&head), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(RemoveEntryList(&items[2].link));
  EXPECT_EQ(RemoveHeadList(&head), &items[0].link);
  EXPECT_EQ(RemoveTailList(&head), &items[3].link);
  EXPECT_EQ(Values(&head), (std::vector<int>{2}));
  EXPECT_TRUE(RemoveEntryList(&items[1].link)) << "TRUE when the list is empty afterwards";
  EXPECT_EQ(RemoveHeadList(&head), &head);

  SINGLE_LIST_ENTRY stack{nullptr};
  SINGLE_LIST_ENTRY a, b;
  PushEntryList(&stack, &a);
  PushEntryList(&stack, &b);
  EXPECT_EQ(PopEntryList(&stack), &b);
  EXPECT_EQ(PopEntryList(&stack), &a);
  EXPECT_EQ(PopEntryList(&stack), nullptr);
}

TEST(ListEntry, CorruptLinksAreReportedAndLeftAlone) {
  platform::ScopedVerifierCapture capture;
  LIST_ENTRY head;
  InitializeListHead(&head);
  Item a{1, {}}, b{2, {}};
  InsertTailList(&head, &a.link);
  InsertTailList(&head, &b.link);
  a.link.Flink = &a.link;  // a stray write
  EXPECT_FALSE(RemoveEntryList(&b.link));
  EXPECT_TRUE(capture.Saw("RemoveEntryList: list links corrupted"));
  EXPECT_EQ(head.Blink, &b.link);
  Item c{3, {}};
  b.link.Flink = &a.link;  // the tail no longer points back at the head
  InsertTailList(&head, &c.link);
  EXPECT_TRUE(capture.Saw("InsertTailList: list links corrupted"));
  EXPECT_EQ(head.Blink, &b.link);
}

TEST(ListEntry, InterlockedFormsReturnTheFormerFirstEntryAndAreAtomic) {
  LIST_ENTRY head;
  InitializeListHead(&head);
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  Item a{1, {}}, b{2, {}};
  EXPECT_EQ(ExInterlockedInsertTailList(&head, &a.link, &lock), nullptr);
  EXPECT_EQ(ExInterlockedInsertHeadList(&head, &b.link, &lock), &a.link);
  EXPECT_EQ(ExInterlockedRemoveHeadList(&head, &lock), &b.link);
  EXPECT_EQ(ExInterlockedRemoveHeadList(&head, &lock), &a.link);
  EXPECT_EQ(ExInterlockedRemoveHeadList(&head, &lock), nullptr);
  EXPECT_EQ(lock, 0u);

  // Producers and consumers on one list: every item comes out exactly once.
  constexpr int kPerThread = 5000;
  std::vector<Item> pool(4 * kPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        Item& item = pool[t * kPerThread + i];
        item.value = 0;
        ExInterlockedInsertTailList(&head, &item.link, &lock);
      }
    });
  }
  LONG taken = 0;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (InterlockedCompareExchange(&taken, 0, 0) < 4 * kPerThread) {
        PLIST_ENTRY e = ExInterlockedRemoveHeadList(&head, &lock);
        if (e == nullptr) continue;
        ++CONTAINING_RECORD(e, Item, link)->value;
        InterlockedIncrement(&taken);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Item& item : pool) ASSERT_EQ(item.value, 1);
  EXPECT_TRUE(IsListEmpty(&head));
}

TEST(Interlocked, ReturnTheNewValueForIncrementAndDecrementTheOldOneOtherwise) {
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 5);
  EXPECT_EQ(v, 15);
  EXPECT_EQ(InterlockedExchange(&v, 1), 15);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 2), 1) << "no exchange when the comparand differs";
  EXPECT_EQ(v, 1);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 1), 1);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(InterlockedOr(&v, 6), 9);
  EXPECT_EQ(v, 15);
  EXPECT_EQ(InterlockedAnd(&v, 5), 15);
  EXPECT_EQ(v, 5);
  int x = 0, y = 0;
  PVOID p = &x;
  EXPECT_EQ(InterlockedExchangePointer(&p, &y), &x);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &x, &x), &y);
  EXPECT_EQ(p, &y);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &x, &y), &y);
  EXPECT_EQ(p, &x);
}

}  // namespace
