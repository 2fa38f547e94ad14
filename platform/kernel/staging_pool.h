// Large staging buffers of program requests, kept for the next request instead of freed.
//
// A program that streams through a device moves megabytes per request; a fresh buffer of that
// size costs the kernel process a page fault per page each time, more than copying the data. The
// pool keeps a few released buffers (at most kKeptBuffers, kKeptBytes in all) and hands out the
// smallest one large enough. Buffers smaller than kPooledFrom are not kept; larger ones are whole
// huge pages (2 MiB) where the host offers them. What a buffer held before is still in it: the
// caller clears what it must, and the pool says whose requests that was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::kernel {

class StagingPool {
 public:
  static constexpr size_t kPooledFrom = 256u << 10;
  static constexpr size_t kKeptBuffers = 8;
  static constexpr size_t kKeptBytes = 64u << 20;

  // Whose requests a buffer served: a program process (its Linux pid and start time, so that a
  // later process with the same pid is someone else). The default is nobody's.
  struct Owner {
    int64_t process = -1;
    uint64_t started = 0;
    bool operator==(const Owner&) const = default;
  };

  struct Release {
    size_t capacity = 0;
    Owner owner;     // whose requests it has served alone, once released
    Owner takenFor;  // the owner of the request that holds it now
    void operator()(unsigned char* bytes) const;
  };
  using Buffer = std::unique_ptr<unsigned char[], Release>;

  // A buffer of at least `length` bytes for `owner`'s request; null when there is no memory for
  // it. `*clean` tells whether it holds nothing but zeros and what `owner`'s own requests left in
  // it (a fresh mapping, or one that served only them): a request of that owner may then show it
  // the buffer without clearing it first. A kept buffer the owner used last is preferred.
  static Buffer Take(size_t length, const Owner& owner, bool* clean);
  // Zeros all of `buffer`, which then holds nothing of anyone: it is the owner's it was taken for.
  static void Clear(Buffer& buffer);
};

}  // namespace platform::kernel
