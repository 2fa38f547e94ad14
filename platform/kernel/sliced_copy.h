// Large copies between the kernel process and a program, moved in slices on several threads.
//
// A program's request of megabytes is copied into the kernel before it starts and out of it when
// it ends, on the request's path: one thread copying across processes manages a few GB/s, so a
// 4 MiB piece alone waits a millisecond or more. Ranges of kSlicedFrom bytes and more are cut into
// up to kSlices slices: the calling thread moves one, helper threads (started once, kept) the
// others, and the call returns when all are through. Slices no helper has started by the time the
// calling thread is done with its own, it moves itself: on a busy machine a helper may not run soon.
#pragma once

#include <cstddef>
#include <functional>

namespace platform::kernel {

class SlicedCopy {
 public:
  static constexpr size_t kSlicedFrom = 1u << 20;
  static constexpr size_t kSlices = 4;

  // Calls `move(offset, length)` for slices that together cover [0, length) once each; true when
  // every call returned true.
  static bool Run(size_t length, const std::function<bool(size_t offset, size_t length)>& move);
};

}  // namespace platform::kernel
