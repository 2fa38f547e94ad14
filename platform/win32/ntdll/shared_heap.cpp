#include "shared_heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

#include "../../base/sealed_memory_file.h"
#include "syscall_client.h"

// A build with sanitizers keeps their allocator, which checks every block: there the heap is not
// opened and every buffer is copied.
#if defined(__SANITIZE_ADDRESS__)
#define TD_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TD_SANITIZED_ALLOCATOR 1
#endif
#endif

namespace platform::ntdll {
namespace {

#ifdef TD_SANITIZED_ALLOCATOR
constexpr bool kOperatorNewIsOurs = false;
#else
constexpr bool kOperatorNewIsOurs = true;
#endif

constexpr size_t kPage = 4096;

struct Heap {
  std::mutex lock;
  std::atomic<unsigned char*> base{nullptr};
  std::map<size_t, size_t> freeBlocks;  // offset -> length, never two adjacent
  std::map<size_t, size_t> usedBlocks;  // offset -> length
};

// Never destroyed: blocks may be freed by the destructors that run at exit.
Heap& TheHeap() {
  static Heap* heap = new Heap();
  return *heap;
}

// A sealed memory file of kReserved bytes, mapped; null when the host offers none.
unsigned char* MapSealedFile(int* descriptor) {
  void* base = nullptr;
  *descriptor = MakeSealedMemoryFile("program heap", SharedHeap::kReserved, &base);
  return *descriptor >= 0 ? static_cast<unsigned char*>(base) : nullptr;
}

// Takes `length` bytes (whole pages) from the first free block large enough; its offset, or
// kReserved when none is.
size_t TakeFirstFit(Heap& heap, size_t length) {
  for (auto it = heap.freeBlocks.begin(); it != heap.freeBlocks.end(); ++it) {
    if (it->second < length) continue;
    const size_t offset = it->first, rest = it->second - length;
    heap.freeBlocks.erase(it);
    if (rest != 0) heap.freeBlocks.emplace(offset + length, rest);
    heap.usedBlocks.emplace(offset, length);
    return offset;
  }
  return SharedHeap::kReserved;
}

// Returns the block at `offset` to the free blocks, joined with the free ones on either side.
void GiveBack(Heap& heap, size_t offset, size_t length) {
  auto next = heap.freeBlocks.lower_bound(offset);
  if (next != heap.freeBlocks.end() && next->first == offset + length) {
    length += next->second;
    next = heap.freeBlocks.erase(next);
  }
  if (next != heap.freeBlocks.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == offset) {
      previous->second += length;
      return;
    }
  }
  heap.freeBlocks.emplace(offset, length);
}

}  // namespace

bool SharedHeap::Open() {
  if (!kOperatorNewIsOurs || kReserved == 0) return false;
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> guard(heap.lock);
  if (heap.base.load() != nullptr) return true;
  int descriptor = -1;
  unsigned char* base = MapSealedFile(&descriptor);
  if (base == nullptr) return false;
  const int32_t status = ShareMemoryWithKernel(descriptor, reinterpret_cast<uintptr_t>(base), kReserved);
  close(descriptor);
  if (status < 0) {
    munmap(base, kReserved);
    return false;
  }
  heap.freeBlocks.emplace(0, kReserved);
  heap.base.store(base);
  return true;
}

void* SharedHeap::Allocate(size_t length) {
  Heap& heap = TheHeap();
  if (heap.base.load() == nullptr || length == 0 || length > kReserved) return nullptr;
  const size_t pages = (length + kPage - 1) / kPage * kPage;
  std::lock_guard<std::mutex> guard(heap.lock);
  const size_t offset = TakeFirstFit(heap, pages);
  return offset == kReserved ? nullptr : heap.base.load() + offset;
}

bool SharedHeap::Free(void* block) {
  Heap& heap = TheHeap();
  unsigned char* base = heap.base.load();
  auto* bytes = static_cast<unsigned char*>(block);
  if (base == nullptr || bytes < base || bytes >= base + kReserved) return false;
  std::lock_guard<std::mutex> guard(heap.lock);
  auto used = heap.usedBlocks.find(static_cast<size_t>(bytes - base));
  if (used == heap.usedBlocks.end()) std::abort();  // not a block of the heap: memory is corrupt
  const size_t offset = used->first, length = used->second;
  heap.usedBlocks.erase(used);
  GiveBack(heap, offset, length);
  return true;
}

}  // namespace platform::ntdll

// The program's operator new and delete: large blocks from the shared heap, the rest from the C
// heap.
#ifndef TD_SANITIZED_ALLOCATOR
namespace {

using platform::ntdll::SharedHeap;

void* AllocateBlock(size_t length, size_t alignment) {
  if (length >= SharedHeap::kSharedFrom && alignment <= 4096)
    if (void* block = SharedHeap::Allocate(length)) return block;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(length == 0 ? 1 : length);
  const size_t rounded = (length + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

void* AllocateOrThrow(size_t length, size_t alignment) {
  void* block = AllocateBlock(length, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeBlock(void* block) {
  if (block != nullptr && !SharedHeap::Free(block)) std::free(block);
}

}  // namespace

void* operator new(size_t length) { return AllocateOrThrow(length, alignof(std::max_align_t)); }
void* operator new[](size_t length) { return AllocateOrThrow(length, alignof(std::max_align_t)); }
void* operator new(size_t length, const std::nothrow_t&) noexcept { return AllocateBlock(length, alignof(std::max_align_t)); }
void* operator new[](size_t length, const std::nothrow_t&) noexcept { return AllocateBlock(length, alignof(std::max_align_t)); }
void* operator new(size_t length, std::align_val_t alignment) { return AllocateOrThrow(length, static_cast<size_t>(alignment)); }
void* operator new[](size_t length, std::align_val_t alignment) { return AllocateOrThrow(length, static_cast<size_t>(alignment)); }
void* operator new(size_t length, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateBlock(length, static_cast<size_t>(alignment));
}
void* operator new[](size_t length, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateBlock(length, static_cast<size_t>(alignment));
}
void operator delete(void* block) noexcept { FreeBlock(block); }
void operator delete[](void* block) noexcept { FreeBlock(block); }
void operator delete(void* block, size_t) noexcept { FreeBlock(block); }
void operator delete[](void* block, size_t) noexcept { FreeBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { FreeBlock(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { FreeBlock(block); }
void operator delete(void* block, std::align_val_t) noexcept { FreeBlock(block); }
void operator delete[](void* block, std::align_val_t) noexcept { FreeBlock(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { FreeBlock(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { FreeBlock(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { FreeBlock(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { FreeBlock(block); }
#endif
