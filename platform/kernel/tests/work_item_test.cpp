#include "platform/kernel/work_item_control.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/base/verifier.h"
#include "platform/kernel/tests/layer_driver.h"

namespace {

using platform::kernel::testing::ScopedWorkItemHold;

// A few work items of one device and the order their routines ran in.
class Batch {
 public:
  Batch(PDEVICE_OBJECT device, int count) : items_(static_cast<size_t>(count)) {
    KeInitializeEvent(&allRan_, NotificationEvent, FALSE);
    for (int i = 0; i < count; ++i) items_[i] = Item{this, i, IoAllocateWorkItem(device)};
  }
  ~Batch() {
    for (Item& item : items_) IoFreeWorkItem(item.workItem);
  }

  void QueueAll() {
    for (Item& item : items_) IoQueueWorkItem(item.workItem, RecordRun, DelayedWorkQueue, &item);
  }
  std::vector<int> RanSoFar() {
    std::lock_guard<std::mutex> guard(lock_);
    return ran_;
  }
  std::vector<int> WaitForAll() {
    EXPECT_EQ(KeWaitForSingleObject(&allRan_, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    return RanSoFar();
  }

 private:
  struct Item {
    Batch* batch;
    int index;
    PIO_WORKITEM workItem;
  };
  static VOID NTAPI RecordRun(PDEVICE_OBJECT, PVOID context) {
    auto* item = static_cast<Item*>(context);
    Batch* batch = item->batch;
    std::lock_guard<std::mutex> guard(batch->lock_);
    batch->ran_.push_back(item->index);
    if (batch->ran_.size() == batch->items_.size()) KeSetEvent(&batch->allRan_, IO_NO_INCREMENT, FALSE);
  }

  std::vector<Item> items_;
  std::mutex lock_;
  std::vector<int> ran_;
  KEVENT allRan_;
};

class WorkItemHoldTest : public ::testing::Test {
 protected:
  void SetUp() override { device_ = kernel_test::LoadLayers("WorkItemHold", 0, 0)[0]->self; }
  void TearDown() override { kernel_test::UnloadLayers(); }
  PDEVICE_OBJECT device_ = nullptr;
};

TEST_F(WorkItemHoldTest, HeldItemsWaitAndRunNewestFirst) {
  Batch batch(device_, 3);
  ScopedWorkItemHold hold;
  batch.QueueAll();
  EXPECT_EQ(hold.Held(), 3u);
  EXPECT_TRUE(batch.RanSoFar().empty());
  hold.ReleaseNewestFirst();
  EXPECT_EQ(batch.WaitForAll(), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(hold.Held(), 0u);
}

TEST_F(WorkItemHoldTest, MisuseIsReportedAndNoItemIsLost) {
  struct Case {
    const char* name;
    bool secondHold;  // else the hold ends with its item never released
    const char* failure;
  };
  const Case cases[] = {
      {"a second hold", true, "while another one is in place"},
      {"ended with an item held", false, "ended with 1 work items never released"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch(device_, 1);
    platform::ScopedVerifierCapture capture;
    {
      ScopedWorkItemHold hold;
      if (c.secondHold) {
        ScopedWorkItemHold second;
        EXPECT_EQ(second.Held(), 0u);
        second.ReleaseNewestFirst();  // neither its release nor its end touches the first hold
      }
      batch.QueueAll();
      EXPECT_EQ(hold.Held(), 1u);
      if (c.secondHold) hold.ReleaseNewestFirst();
    }
    EXPECT_EQ(batch.WaitForAll(), std::vector<int>{0});
    EXPECT_TRUE(capture.Saw(c.failure));
    EXPECT_EQ(capture.Failures().size(), 1u);
  }
}

}  // namespace
