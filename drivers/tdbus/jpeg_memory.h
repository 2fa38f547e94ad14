// The memory the JPEG encoder uses: every block comes from paged pool under the tag "KMOD",
// zero-filled, through the routines below, and the encoder's own memory manager hands out its
// pools from them. The encoder runs in the frame sender's thread at PASSIVE_LEVEL.
#pragma once

#include <wdm.h>

struct jpeg_common_struct;

constexpr ULONG kJpegMemoryTag = TD_POOL_TAG('K', 'M', 'O', 'D');

// Encoder objects: a zeroed block of `size` bytes / its release (nothing for null).
PVOID JpegCreateObject(SIZE_T size);
VOID JpegDeleteObject(PVOID object);

// malloc-style blocks that remember their size in a header before the address handed out (kept
// 16 bytes long so the address stays aligned for 64-bit and SIMD data). Every size computation is
// checked: a request that cannot be represented fails with null.
PVOID JpegMalloc(SIZE_T size);
PVOID JpegCalloc(SIZE_T count, SIZE_T size);
// Size 0 frees `block` and gives null; a null `block` is a plain allocation; a block already at
// least `size` bytes long is returned unchanged; otherwise a new block receives the old contents
// and the old one is freed. When the new block cannot be made, null is returned and `block` is
// left as it was.
PVOID JpegRealloc(PVOID block, SIZE_T size);
VOID JpegFree(PVOID block);

// Replaces the allocation routines of a freshly created compressor's memory manager by ones that
// draw from JpegMalloc and release with JpegFree; `pools` is the caller's record of what was
// handed out (zeroed, kept until the compressor is destroyed). The few blocks the library made
// while it created the object stay with its own manager, which still frees them.
struct JPEG_MEMORY_POOLS {
  struct JPEG_POOL_BLOCK* Pool[2];  // permanent, image
  // The library's own routines, kept for its blocks and its virtual arrays.
  void (*LibraryFreePool)(jpeg_common_struct* cinfo, int pool);
  void (*LibrarySelfDestruct)(jpeg_common_struct* cinfo);
};
VOID InstallJpegMemoryManager(jpeg_common_struct* cinfo, JPEG_MEMORY_POOLS* pools);
