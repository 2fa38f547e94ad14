#include "tdft_enum_list.h"

#include <new>

BYTE* TdftListAllocator::Allocate(size_t bytes) { return new (std::nothrow) BYTE[bytes](); }

TdftListAllocator& TdftListAllocator::Default() {
  static TdftListAllocator allocator;
  return allocator;
}
