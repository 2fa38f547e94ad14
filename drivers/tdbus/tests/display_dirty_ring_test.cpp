// The dirty-rectangle ring of one display slot on its own: clipping to the current mode, the
// order of the edges, merging touching rectangles (also into the older ones a merge reaches), the
// full ring growing its newest entry, taking in order and clearing.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/tdbus/display_dirty_ring.h"

// Found by argument lookup, so beside the record's own (global) namespace.
static bool operator==(const TDBUS_DIRTY_RECT& a, const TDBUS_DIRTY_RECT& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

static void PrintTo(const TDBUS_DIRTY_RECT& r, std::ostream* out) {
  *out << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

class DirtyRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slot_ = std::make_unique<DISPLAY_SLOT>();
    KeInitializeSpinLock(&slot_->ModeLock);
    KeInitializeSpinLock(&slot_->RingLock);
    slot_->Width = 1920;
    slot_->Height = 1080;
  }
  std::vector<TDBUS_DIRTY_RECT> TakeAll() {
    std::vector<TDBUS_DIRTY_RECT> taken;
    TDBUS_DIRTY_RECT rect;
    while (TakeDirtyRect(slot_.get(), &rect)) taken.push_back(rect);
    return taken;
  }
  std::unique_ptr<DISPLAY_SLOT> slot_;
  std::unique_ptr<DEVICE_EXTENSION> extension_ = std::make_unique<DEVICE_EXTENSION>();
};

TEST_F(DirtyRingTest, ARectangleIsClippedToTheModeAndPutInOrderOrDropped) {
  struct Case {
    TDBUS_DIRTY_RECT in;
    bool queued;
    TDBUS_DIRTY_RECT stored;
  } cases[] = {
      {{10, 10, 5, 5}, true, {5, 5, 10, 10}},
      {{0, 0, 0, 0}, false, {}},
      {{-5, -5, 20, 20}, true, {0, 0, 20, 20}},
      {{1900, 1000, 5000, 3000}, true, {1900, 1000, 1920, 1080}},
      {{2000, 10, 3000, 20}, false, {}},  // wholly right of the mode: empty once clipped
      {{7, 3, 7, 9}, false, {}},
      {{-10, 5, -1, 9}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(PushDirtyRect(slot_.get(), c.in), c.queued);
    std::vector<TDBUS_DIRTY_RECT> expected;
    if (c.queued) expected.push_back(c.stored);
    EXPECT_EQ(TakeAll(), expected);
  }
  slot_->Width = slot_->Height = 0;  // no mode set yet: nothing can be queued
  EXPECT_FALSE(PushDirtyRect(slot_.get(), {1, 1, 5, 5}));
}

TEST_F(DirtyRingTest, TouchingRectanglesAreMergedIntoTheNewestTheyTouch) {
  struct Case {
    const char* what;
    std::vector<TDBUS_DIRTY_RECT> pushed;
    std::vector<TDBUS_DIRTY_RECT> queued;
  } cases[] = {
      {"sharing an edge", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
      {"sharing a corner", {{0, 0, 10, 10}, {10, 10, 20, 20}}, {{0, 0, 20, 20}}},
      {"apart", {{0, 0, 10, 10}, {11, 0, 20, 10}}, {{0, 0, 10, 10}, {11, 0, 20, 10}}},
      {"a merge that grows to reach older entries absorbs them",
       {{0, 0, 10, 10}, {200, 0, 210, 10}, {100, 0, 110, 10}, {10, 0, 100, 10}},
       {{200, 0, 210, 10}, {0, 0, 110, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const TDBUS_DIRTY_RECT& rect : c.pushed) EXPECT_TRUE(PushDirtyRect(slot_.get(), rect));
    EXPECT_EQ(TakeAll(), c.queued);
  }
}

TEST_F(DirtyRingTest, AFullRingGrowsItsNewestEntry) {
  // 200 rectangles apart from each other, none taken.
  for (LONG i = 0; i < 200; ++i) EXPECT_TRUE(PushDirtyRect(slot_.get(), {i * 3, 0, i * 3 + 1, 1}));
  std::vector<TDBUS_DIRTY_RECT> taken = TakeAll();
  ASSERT_EQ(taken.size(), kDirtyRingSize - 1);
  for (LONG i = 0; i < 126; ++i) EXPECT_EQ(taken[i], (TDBUS_DIRTY_RECT{i * 3, 0, i * 3 + 1, 1}));
  EXPECT_EQ(taken.back(), (TDBUS_DIRTY_RECT{126 * 3, 0, 199 * 3 + 1, 1}));
  // Emptied, it takes new entries where it stopped and wraps around.
  for (LONG i = 0; i < 5; ++i) EXPECT_TRUE(PushDirtyRect(slot_.get(), {i * 3, 5, i * 3 + 1, 6}));
  EXPECT_EQ(TakeAll().size(), 5u);
}

TEST_F(DirtyRingTest, ClearingDropsTheQueuedRectanglesOfOneSlotOrOfAll) {
  DISPLAY_SLOT* slots = extension_->DisplaySlots;
  for (ULONG i : {2u, 3u}) {
    KeInitializeSpinLock(&slots[i].ModeLock);
    KeInitializeSpinLock(&slots[i].RingLock);
    slots[i].Width = slots[i].Height = 100;
    for (LONG k = 0; k < 3; ++k) PushDirtyRect(&slots[i], {k * 10, 0, k * 10 + 1, 1});
  }
  TDBUS_DIRTY_RECT rect;
  ClearDirtyRects(extension_.get(), &slots[2]);
  EXPECT_FALSE(TakeDirtyRect(&slots[2], &rect));
  EXPECT_TRUE(TakeDirtyRect(&slots[3], &rect));
  ClearDirtyRects(extension_.get(), nullptr);
  EXPECT_FALSE(TakeDirtyRect(&slots[3], &rect));
  PushDirtyRect(&slots[3], {1, 1, 2, 2});
  EXPECT_TRUE(TakeDirtyRect(&slots[3], &rect));
  EXPECT_EQ(rect, (TDBUS_DIRTY_RECT{1, 1, 2, 2}));
}

}  // namespace
