#include "global_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "last_error.h"

namespace {

struct Block {
  void* bytes = nullptr;
  SIZE_T size = 0;
  UINT flags = 0;  // GMEM_MOVEABLE and the caller's other flags
  UINT locks = 0;
};

// Every live block by its handle; a fixed block's handle is its address, a moveable block's is
// an odd number that is never an address.
struct Heap {
  std::mutex lock;
  std::unordered_map<HGLOBAL, Block> blocks;
  std::unordered_map<const void*, HGLOBAL> byAddress;
  uintptr_t nextMoveable = 0x10001;
};

Heap& TheHeap() {
  static Heap heap;
  return heap;
}

void* AllocateBytes(SIZE_T size, bool zero) {
  // A block of size 0 still has an address, so that every live handle has one.
  void* bytes = zero ? std::calloc(size == 0 ? 1 : size, 1) : std::malloc(size == 0 ? 1 : size);
  return bytes;
}

Block* FindBlock(Heap& heap, HGLOBAL handle, const char* call) {
  auto found = heap.blocks.find(handle);
  if (found == heap.blocks.end()) {
    platform::VerifierFail(std::string(call) + " of a memory handle that was never allocated or is already freed");
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &found->second;
}

HGLOBAL NewHandle(Heap& heap, void* bytes, UINT flags) {
  if ((flags & GMEM_MOVEABLE) == 0) return bytes;
  HGLOBAL handle = reinterpret_cast<HGLOBAL>(heap.nextMoveable);
  heap.nextMoveable += 2;
  return handle;
}

}  // namespace

extern "C" HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  void* bytes = AllocateBytes(dwBytes, (uFlags & GMEM_ZEROINIT) != 0);
  if (bytes == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.lock);
  HGLOBAL handle = NewHandle(heap, bytes, uFlags);
  heap.blocks[handle] = Block{bytes, dwBytes, uFlags & ~GMEM_ZEROINIT, 0};
  heap.byAddress[bytes] = handle;
  return handle;
}

extern "C" HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.lock);
  Block* block = FindBlock(heap, hMem, "GlobalReAlloc");
  if (block == nullptr) return nullptr;
  if (uFlags & GMEM_MODIFY) {
    // Only the moveable flag changes, and only from fixed to moveable keeps the handle valid;
    // the stand-in keeps blocks as they are, which every caller that modifies flags accepts.
    return hMem;
  }
  bool fixed = (block->flags & GMEM_MOVEABLE) == 0;
  if (block->locks > 0 || fixed) {
    // A locked or fixed block cannot move: grow or shrink it in place, or fail.
    if (dwBytes > block->size) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    block->size = dwBytes;
    return hMem;
  }
  void* bytes = AllocateBytes(dwBytes, (uFlags & GMEM_ZEROINIT) != 0);
  if (bytes == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(bytes, block->bytes, dwBytes < block->size ? dwBytes : block->size);
  heap.byAddress.erase(block->bytes);
  std::free(block->bytes);
  block->bytes = bytes;
  block->size = dwBytes;
  heap.byAddress[bytes] = hMem;
  return hMem;
}

extern "C" LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.lock);
  Block* block = FindBlock(heap, hMem, "GlobalLock");
  if (block == nullptr) return nullptr;
  if ((block->flags & GMEM_MOVEABLE) && block->locks < GMEM_LOCKCOUNT) ++block->locks;
  return block->bytes;
}

extern "C" BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.lock);
  Block* block = FindBlock(heap, hMem, "GlobalUnlock");
  if (block == nullptr) return FALSE;
  if ((block->flags & GMEM_MOVEABLE) == 0) return TRUE;  // fixed blocks have no lock count
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --block->locks;
  if (block->locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;  // the last unlock answers FALSE with NO_ERROR
}

extern "C" SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.lock);
  Block* block = FindBlock(heap, hMem, "GlobalSize");
  return block == nullptr ? 0 : block->size;
}

extern "C" UINT WINAPI GlobalFlags(HGLOBAL hMem) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.lock);
  Block* block = FindBlock(heap, hMem, "GlobalFlags");
  if (block == nullptr) return GMEM_INVALID_HANDLE;
  return ((block->flags & GMEM_DISCARDABLE) ? GMEM_DISCARDABLE : 0) | block->locks;
}

extern "C" HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.lock);
  auto found = heap.byAddress.find(pMem);
  if (found == heap.byAddress.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return found->second;
}

extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  if (hMem == nullptr) return nullptr;
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.lock);
  Block* block = FindBlock(heap, hMem, "GlobalFree");
  if (block == nullptr) return hMem;
  heap.byAddress.erase(block->bytes);
  std::free(block->bytes);
  heap.blocks.erase(hMem);
  return nullptr;
}

extern "C" HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) { return GlobalAlloc(uFlags, uBytes); }
extern "C" HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  return GlobalReAlloc(hMem, uBytes, uFlags);
}
extern "C" LPVOID WINAPI LocalLock(HLOCAL hMem) { return GlobalLock(hMem); }
extern "C" BOOL WINAPI LocalUnlock(HLOCAL hMem) { return GlobalUnlock(hMem); }
extern "C" SIZE_T WINAPI LocalSize(HLOCAL hMem) { return GlobalSize(hMem); }
extern "C" HLOCAL WINAPI LocalFree(HLOCAL hMem) { return GlobalFree(hMem); }
