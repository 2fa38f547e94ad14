#include "sealed_memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace platform {

int MakeSealedMemoryFile(const char* name, uint64_t length, void** view) {
  if (length == 0 || length > SIZE_MAX) return -1;
  const int descriptor = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (descriptor < 0) return -1;
  void* mapped = MAP_FAILED;
  if (ftruncate(descriptor, static_cast<off_t>(length)) == 0 &&
      fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
    mapped = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, descriptor, 0);
  if (mapped == MAP_FAILED) {
    close(descriptor);
    return -1;
  }
  *view = mapped;
  return descriptor;
}

bool IsSealedMemoryFileOf(int descriptor, uint64_t length) {
  const int seals = fcntl(descriptor, F_GET_SEALS);
  struct stat facts {};
  return seals >= 0 && (seals & F_SEAL_SHRINK) != 0 && fstat(descriptor, &facts) == 0 &&
         static_cast<uint64_t>(facts.st_size) >= length;
}

}  // namespace platform
