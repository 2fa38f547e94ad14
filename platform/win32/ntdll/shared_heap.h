// The large allocations of a program process (operator new of kSharedFrom bytes or more), made in
// memory the program shares with its computer's kernel process. A read or write whose buffer lies
// there is worked on in place, as Windows' drivers work on a caller's locked pages; a buffer of the
// C heap or the stack is copied across the process boundary and back. Until the heap is open, and
// when the kernel does not take it, large allocations come from the C heap as the small ones do.
//
// The heap is a memory file sealed against shrinking, reserved once (address space, its pages
// come as they are first touched) and carved in whole pages, first fit, freed blocks joined with
// their free neighbours and kept for the next allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::ntdll {

class SharedHeap {
 public:
  static constexpr size_t kSharedFrom = 256u << 10;
  // A 32-bit program shares nothing: its kernel process, which maps the heap of each of its
  // programs, would run out of address space.
  static constexpr size_t kReserved = sizeof(void*) >= 8 ? static_cast<size_t>(uint64_t{8} << 30) : 0;

  // Makes the memory and hands it to the kernel: false when either fails (nothing is then shared).
  // Once, from the program's start, after its main thread's connection.
  static bool Open();
  // `length` bytes (at least one page) on a page boundary; null when the heap is not open or has
  // no room.
  static void* Allocate(size_t length);
  // Gives back what Allocate returned: false when `block` is not the heap's.
  static bool Free(void* block);
};

}  // namespace platform::ntdll
