// Memory a program process shares with the kernel process: a memory file the program maps at one
// address and the kernel at another. A read's or write's buffer that lies wholly inside it is
// reached in place, as a driver reaches a caller's locked pages on Windows, instead of through a
// staging copy on each side of the request; every other buffer is still copied.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "kernel_types.h"

namespace platform::kernel {

class ProgramSharedMemory {
 public:
  ProgramSharedMemory() = default;
  ~ProgramSharedMemory();
  ProgramSharedMemory(const ProgramSharedMemory&) = delete;
  ProgramSharedMemory& operator=(const ProgramSharedMemory&) = delete;

  // Maps `length` bytes of the memory file `descriptor`, which the program has mapped at
  // `programAddress`. The file must be sealed against shrinking (a program that cut it short
  // would leave the kernel's view pointing past its end) and hold at least `length` bytes:
  // STATUS_INVALID_PARAMETER otherwise, or for a second memory, an empty or wrapping range;
  // STATUS_INSUFFICIENT_RESOURCES when it cannot be mapped. The caller keeps its descriptor.
  NTSTATUS Adopt(int descriptor, uint64_t programAddress, uint64_t length);

  // The kernel's view of the program's [address, address + length), or null unless all of it,
  // at least one byte, lies in the shared memory.
  unsigned char* Translate(uint64_t address, size_t length) const;

 private:
  std::mutex adoptLock_;
  uint64_t programAddress_ = 0;
  uint64_t length_ = 0;
  std::atomic<unsigned char*> view_{nullptr};  // set last, once the range above is
};

}  // namespace platform::kernel
