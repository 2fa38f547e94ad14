#include "jpeg_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "jpeg_library.h"

namespace {

// What JpegMalloc keeps before the address it hands out.
struct alignas(16) BLOCK_HEADER {
  SIZE_T Size;
};
static_assert(sizeof(BLOCK_HEADER) == 16);

BLOCK_HEADER* HeaderOf(PVOID block) { return static_cast<BLOCK_HEADER*>(block) - 1; }

}  // namespace

PVOID JpegCreateObject(SIZE_T size) {
  PVOID object = ExAllocatePoolWithTag(PagedPool, size, kJpegMemoryTag);
  if (object != nullptr) RtlZeroMemory(object, size);
  return object;
}

VOID JpegDeleteObject(PVOID object) {
  if (object != nullptr) ExFreePoolWithTag(object, kJpegMemoryTag);
}

PVOID JpegMalloc(SIZE_T size) {
  if (size > SIZE_MAX - sizeof(BLOCK_HEADER)) return nullptr;
  auto* header = static_cast<BLOCK_HEADER*>(JpegCreateObject(size + sizeof(BLOCK_HEADER)));
  if (header == nullptr) return nullptr;
  header->Size = size;
  return header + 1;
}

PVOID JpegCalloc(SIZE_T count, SIZE_T size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return JpegMalloc(count * size);
}

PVOID JpegRealloc(PVOID block, SIZE_T size) {
  if (size == 0) {
    JpegFree(block);
    return nullptr;
  }
  if (block == nullptr) return JpegMalloc(size);
  const SIZE_T old = HeaderOf(block)->Size;
  if (old >= size) return block;
  PVOID grown = JpegMalloc(size);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, old);
  JpegFree(block);
  return grown;
}

VOID JpegFree(PVOID block) {
  if (block != nullptr) JpegDeleteObject(HeaderOf(block));
}

// One block of an encoder pool, kept right before the object it holds.
struct JPEG_POOL_BLOCK {
  JPEG_POOL_BLOCK* Next;
  PVOID Base;  // what JpegMalloc gave
};

namespace {

// The library's SIMD code wants its buffers on 32-byte boundaries.
constexpr SIZE_T kJpegAlignment = 32;
constexpr SIZE_T kBlockOverhead = sizeof(JPEG_POOL_BLOCK) + kJpegAlignment - 1;

JPEG_MEMORY_POOLS* PoolsOf(j_common_ptr cinfo) { return static_cast<JPEG_MEMORY_POOLS*>(cinfo->client_data); }

[[noreturn]] void OutOfMemory(j_common_ptr cinfo) {
  cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
  (*cinfo->err->error_exit)(cinfo);
  __builtin_unreachable();
}

void* AllocateInPool(j_common_ptr cinfo, int pool, size_t size) {
  if (pool < JPOOL_PERMANENT || pool >= JPOOL_NUMPOOLS) {
    cinfo->err->msg_code = JERR_BAD_POOL_ID;
    (*cinfo->err->error_exit)(cinfo);
  }
  if (size > SIZE_MAX - kBlockOverhead) OutOfMemory(cinfo);
  PVOID base = JpegMalloc(size + kBlockOverhead);
  if (base == nullptr) OutOfMemory(cinfo);
  const uintptr_t object =
      (reinterpret_cast<uintptr_t>(base) + sizeof(JPEG_POOL_BLOCK) + kJpegAlignment - 1) & ~(kJpegAlignment - 1);
  auto* block = reinterpret_cast<JPEG_POOL_BLOCK*>(object) - 1;
  JPEG_MEMORY_POOLS* pools = PoolsOf(cinfo);
  block->Base = base;
  block->Next = pools->Pool[pool];
  pools->Pool[pool] = block;
  return reinterpret_cast<void*>(object);
}

// `rows` rows of `rowBytes` bytes each (rounded up to the alignment) in one block, with the row
// pointers in front of them.
void** AllocateRows(j_common_ptr cinfo, int pool, size_t rowBytes, JDIMENSION rows) {
  if (rowBytes > SIZE_MAX - kJpegAlignment) OutOfMemory(cinfo);
  const size_t stride = (rowBytes + kJpegAlignment - 1) & ~(kJpegAlignment - 1);
  const size_t pointers = (static_cast<size_t>(rows) * sizeof(void*) + kJpegAlignment - 1) & ~(kJpegAlignment - 1);
  if (rows != 0 && stride > (SIZE_MAX - pointers) / rows) OutOfMemory(cinfo);
  auto* base = static_cast<UCHAR*>(AllocateInPool(cinfo, pool, pointers + stride * rows));
  auto** row = reinterpret_cast<void**>(base);
  for (JDIMENSION i = 0; i < rows; ++i) row[i] = base + pointers + stride * i;
  return row;
}

JSAMPARRAY AllocateSampleRows(j_common_ptr cinfo, int pool, JDIMENSION samplesPerRow, JDIMENSION rows) {
  return reinterpret_cast<JSAMPARRAY>(AllocateRows(cinfo, pool, static_cast<size_t>(samplesPerRow) * sizeof(JSAMPLE), rows));
}

JBLOCKARRAY AllocateBlockRows(j_common_ptr cinfo, int pool, JDIMENSION blocksPerRow, JDIMENSION rows) {
  return reinterpret_cast<JBLOCKARRAY>(AllocateRows(cinfo, pool, static_cast<size_t>(blocksPerRow) * sizeof(JBLOCK), rows));
}

void FreeOurPool(JPEG_MEMORY_POOLS* pools, int pool) {
  for (JPEG_POOL_BLOCK* block = pools->Pool[pool]; block != nullptr;) {
    JPEG_POOL_BLOCK* next = block->Next;
    JpegFree(block->Base);
    block = next;
  }
  pools->Pool[pool] = nullptr;
}

void FreePool(j_common_ptr cinfo, int pool) {
  JPEG_MEMORY_POOLS* pools = PoolsOf(cinfo);
  if (pool >= JPOOL_PERMANENT && pool < JPOOL_NUMPOOLS) FreeOurPool(pools, pool);
  pools->LibraryFreePool(cinfo, pool);
}

void SelfDestruct(j_common_ptr cinfo) {
  JPEG_MEMORY_POOLS* pools = PoolsOf(cinfo);
  for (int pool = JPOOL_NUMPOOLS - 1; pool >= JPOOL_PERMANENT; --pool) FreeOurPool(pools, pool);
  pools->LibrarySelfDestruct(cinfo);
}

}  // namespace

VOID InstallJpegMemoryManager(jpeg_common_struct* cinfo, JPEG_MEMORY_POOLS* pools) {
  jpeg_memory_mgr* mem = cinfo->mem;
  pools->LibraryFreePool = mem->free_pool;
  pools->LibrarySelfDestruct = mem->self_destruct;
  cinfo->client_data = pools;
  mem->alloc_small = AllocateInPool;
  mem->alloc_large = AllocateInPool;
  mem->alloc_sarray = AllocateSampleRows;
  mem->alloc_barray = AllocateBlockRows;
  mem->free_pool = FreePool;
  mem->self_destruct = SelfDestruct;
}
