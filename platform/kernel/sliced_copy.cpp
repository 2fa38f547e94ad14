#include "sliced_copy.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::kernel {
namespace {

// Slices begin at multiples of this, so that no page is shared by two slices.
constexpr size_t kSliceAlignment = 64u << 10;

// What one Run waits for: the slices its helpers took, and whether all of them moved.
struct SliceGroup {
  std::mutex lock;
  std::condition_variable done;
  size_t outstanding = 0;
  bool allMoved = true;
};

struct Slice {
  const std::function<bool(size_t, size_t)>* move;
  size_t offset;
  size_t length;
  SliceGroup* group;
};

class Helpers {
 public:
  Helpers() {
    for (size_t i = 1; i < SlicedCopy::kSlices; ++i) std::thread([this] { Serve(); }).detach();
  }

  void Hand(Slice slice) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      waiting_.push_back(slice);
    }
    more_.notify_one();
  }

  // A slice of `group` that no helper has started yet, taken back; false when there is none.
  bool TakeBack(const SliceGroup* group, Slice* slice) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (it->group != group) continue;
      *slice = *it;
      waiting_.erase(it);
      return true;
    }
    return false;
  }

 private:
  void Serve() {
    for (;;) {
      Slice slice;
      {
        std::unique_lock<std::mutex> guard(lock_);
        more_.wait(guard, [this] { return !waiting_.empty(); });
        slice = waiting_.front();
        waiting_.pop_front();
      }
      bool moved = (*slice.move)(slice.offset, slice.length);
      std::lock_guard<std::mutex> guard(slice.group->lock);
      slice.group->allMoved = slice.group->allMoved && moved;
      if (--slice.group->outstanding == 0) slice.group->done.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable more_;
  std::deque<Slice> waiting_;
};

Helpers& TheHelpers() {
  static Helpers* helpers = new Helpers();  // never destroyed: its threads live as long as the process
  return *helpers;
}

}  // namespace

bool SlicedCopy::Run(size_t length, const std::function<bool(size_t offset, size_t length)>& move) {
  if (length < kSlicedFrom) return move(0, length);
  size_t slice = (length / kSlices + kSliceAlignment - 1) / kSliceAlignment * kSliceAlignment;
  SliceGroup group;
  size_t offset = slice;
  {
    std::lock_guard<std::mutex> guard(group.lock);
    for (; offset < length; offset += slice) ++group.outstanding;
  }
  for (offset = slice; offset < length; offset += slice)
    TheHelpers().Hand({&move, offset, std::min(slice, length - offset), &group});
  bool moved = move(0, slice);
  // Slices no helper has reached yet (the machine is busy) are moved here rather than waited for.
  for (Slice mine; TheHelpers().TakeBack(&group, &mine);) {
    bool movedHere = move(mine.offset, mine.length);
    std::lock_guard<std::mutex> guard(group.lock);
    group.allMoved = group.allMoved && movedHere;
    --group.outstanding;
  }
  std::unique_lock<std::mutex> guard(group.lock);
  group.done.wait(guard, [&] { return group.outstanding == 0; });
  return moved && group.allMoved;
}

}  // namespace platform::kernel
