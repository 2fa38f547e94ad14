#include "program_shared_memory.h"

#include <sys/mman.h>

#include "../base/sealed_memory_file.h"

namespace platform::kernel {

ProgramSharedMemory::~ProgramSharedMemory() {
  if (unsigned char* view = view_.load()) munmap(view, length_);
}

NTSTATUS ProgramSharedMemory::Adopt(int descriptor, uint64_t programAddress, uint64_t length) {
  std::lock_guard<std::mutex> guard(adoptLock_);
  if (view_.load() != nullptr || length == 0 || programAddress == 0 || programAddress + length < programAddress ||
      length > SIZE_MAX)
    return STATUS_INVALID_PARAMETER;
  if (!IsSealedMemoryFileOf(descriptor, length)) return STATUS_INVALID_PARAMETER;
  void* view = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE,
                    descriptor, 0);
  if (view == MAP_FAILED) return STATUS_INSUFFICIENT_RESOURCES;
  programAddress_ = programAddress;
  length_ = length;
  view_.store(static_cast<unsigned char*>(view), std::memory_order_release);
  return STATUS_SUCCESS;
}

unsigned char* ProgramSharedMemory::Translate(uint64_t address, size_t length) const {
  unsigned char* view = view_.load(std::memory_order_acquire);
  if (view == nullptr || length == 0 || address < programAddress_) return nullptr;
  const uint64_t offset = address - programAddress_;
  if (offset >= length_ || length > length_ - offset) return nullptr;
  return view + offset;
}

}  // namespace platform::kernel
