// Preloaded into the build's compilers and linkers (scripts/build.sh): asks for transparent huge
// pages on every large anonymous mapping a program makes itself, as GCC does for its collected
// memory. On a virtual machine where each 4 KiB page first touched or missed in the TLB costs a
// trip to the hypervisor, a compile then takes a fifth to a quarter less processor time. Memory
// that the C library's allocator maps is covered by its own setting (glibc.malloc.hugetlb=1),
// which scripts/build.sh sets beside this.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <sys/mman.h>

enum { kSmallestHugeMapping = 1 << 20 };

static void *(*real_mmap)(void *, size_t, int, int, int, off_t);

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
  if (real_mmap == NULL) real_mmap = (void *(*)(void *, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
  void *mapped = real_mmap(address, length, protection, flags, fd, offset);
  if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) != 0 && length >= kSmallestHugeMapping)
    madvise(mapped, length, MADV_HUGEPAGE);
  return mapped;
}

void *mmap64(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
  return mmap(address, length, protection, flags, fd, offset);
}
