// Large staging buffers of program requests, kept for the next request instead of freed.
//
// A program that streams through a device moves megabytes per request; a fresh buffer of that
// size costs the kernel process a page fault per page each time, more than copying the data. The
// pool keeps a few released buffers (at most kKeptBuffers, kKeptBytes in all) and hands out the
// smallest one large enough. Buffers smaller than kPooledFrom are not kept; larger ones are whole
// huge pages (2 MiB) where the host offers them. What a buffer held before is still in it: the
// caller clears what it must.
#pragma once

#include <cstddef>
#include <memory>

namespace platform::kernel {

class StagingPool {
 public:
  static constexpr size_t kPooledFrom = 256u << 10;
  static constexpr size_t kKeptBuffers = 8;
  static constexpr size_t kKeptBytes = 64u << 20;

  struct Release {
    size_t capacity = 0;
    void operator()(unsigned char* bytes) const;
  };
  using Buffer = std::unique_ptr<unsigned char[], Release>;

  // A buffer of at least `length` bytes; null when there is no memory for it.
  static Buffer Take(size_t length);
};

}  // namespace platform::kernel
