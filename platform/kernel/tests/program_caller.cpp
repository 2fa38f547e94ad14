#include "platform/kernel/tests/program_caller.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/kernel/syscall_adapter.h"

namespace adapter_test {

using platform::kernel::CallerMemory;
using platform::kernel::SyscallArguments;
using platform::kernel::SyscallTable;

uint64_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

NTSTATUS Call(const CallerMemory& caller, platform::syscall_wire::Number number, const std::vector<uint64_t>& args) {
  static const SyscallTable table = [] {
    SyscallTable t;
    platform::kernel::AddSynchronizationSyscalls(t);
    platform::kernel::AddRegistrySyscalls(t);
    platform::kernel::AddPlugPlaySyscalls(t);
    platform::kernel::AddProcessSyscalls(t);
    platform::kernel::AddTokenSyscalls(t);
    platform::kernel::AddSectionSyscalls(t);
    return t;
  }();
  SyscallArguments arguments{};
  size_t i = 0;
  for (uint64_t value : args)
    if (i < arguments.size()) arguments[i++] = value;
  platform::kernel::SyscallAdapter adapter = table.Find(number);
  return adapter == nullptr ? STATUS_NOT_IMPLEMENTED : adapter(caller, arguments);
}

CallerMemory Self() { return CallerMemory(getpid()); }

int MemoryFile(uint64_t length, bool sealed) {
  int file = memfd_create("kernel test memory", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (file < 0) return -1;
  if (ftruncate(file, static_cast<off_t>(length)) != 0 || (sealed && fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK) != 0)) {
    close(file);
    return -1;
  }
  return file;
}

PageEdge::PageEdge(int protection) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
  void* mapped = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::runtime_error("mmap failed");
  base_ = static_cast<unsigned char*>(mapped);
  if (mprotect(base_ + page_, page_, protection) != 0) throw std::runtime_error("mprotect failed");
}

PageEdge::~PageEdge() { munmap(base_, 2 * page_); }

uint64_t PageEdge::Start() const { return Address(base_ + page_); }

uint64_t PageEdge::TextEndingAtEdge(const std::u16string& text, bool terminated) {
  size_t bytes = (text.size() + (terminated ? 1 : 0)) * sizeof(char16_t);
  unsigned char* at = base_ + page_ - bytes;
  std::memcpy(at, text.c_str(), bytes);
  return Address(at);
}

ForkedCaller::ForkedCaller() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(fds[1]);
    char byte;
    while (read(fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(fds[0]);
  release_ = fds[1];
}

ForkedCaller::~ForkedCaller() {
  close(release_);
  waitpid(pid_, nullptr, 0);
}

CallerName::CallerName(std::u16string text, ULONG attributes) : text_(std::move(text)) {
  string_.Length = string_.MaximumLength = static_cast<USHORT>(text_.size() * sizeof(char16_t));
  string_.Buffer = text_.data();
  InitializeObjectAttributes(&attributes_, &string_, attributes, nullptr, nullptr);
}

}  // namespace adapter_test
