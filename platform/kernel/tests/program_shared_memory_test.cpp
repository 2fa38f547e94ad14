// Memory a program shares with the kernel: which buffers are reached in place, and which memory
// files the kernel refuses to map.
#include "platform/kernel/program_shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "platform/kernel/caller_memory.h"
#include "platform/kernel/tests/program_caller.h"

namespace {

using adapter_test::MemoryFile;
using platform::kernel::ProgramSharedMemory;

constexpr size_t kPage = 4096;
constexpr size_t kShared = 64 * kPage;

// This process as a program that has mapped a memory file of kShared bytes and shared it: the
// program's view followed by a page that is not mapped, and the kernel's own view of the file.
class SharedCaller {
 public:
  SharedCaller() {
    file_ = MemoryFile(kShared, true);
    void* both = mmap(nullptr, kShared + kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    program_ = static_cast<unsigned char*>(mmap(both, kShared, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file_, 0));
    shared_ = std::make_shared<ProgramSharedMemory>();
    status_ = shared_->Adopt(file_, Address(0), kShared);
  }
  ~SharedCaller() {
    munmap(program_, kShared + kPage);
    close(file_);
  }
  NTSTATUS AdoptStatus() const { return status_; }
  uint64_t Address(size_t offset) const { return reinterpret_cast<uintptr_t>(program_) + offset; }
  unsigned char* Program() const { return program_; }
  platform::kernel::CallerMemory Caller() const { return platform::kernel::CallerMemory(getpid(), shared_); }
  ProgramSharedMemory& Shared() const { return *shared_; }

 private:
  int file_ = -1;
  unsigned char* program_ = nullptr;
  std::shared_ptr<ProgramSharedMemory> shared_;
  NTSTATUS status_ = STATUS_UNSUCCESSFUL;
};

TEST(ProgramSharedMemoryTest, OnlyARangeWhollyInsideIsTranslated) {
  SharedCaller caller;
  ASSERT_EQ(caller.AdoptStatus(), STATUS_SUCCESS);
  struct Case {
    const char* what;
    int64_t offset;
    size_t length;
    bool inside;
  } cases[] = {
      {"the whole memory", 0, kShared, true},
      {"one byte at the start", 0, 1, true},
      {"one byte at the end", kShared - 1, 1, true},
      {"a range within", 3 * kPage + 5, 7 * kPage, true},
      {"nothing", 0, 0, false},
      {"reaching one byte past the end", kShared - 10, 11, false},
      {"just past the end", kShared, 1, false},
      {"just before the start", -1, 1, false},
      {"starting before and reaching in", -static_cast<int64_t>(kPage), 2 * kPage, false},
      {"a length that wraps", 16, SIZE_MAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char* view = caller.Shared().Translate(caller.Address(0) + static_cast<uint64_t>(c.offset), c.length);
    EXPECT_EQ(view != nullptr, c.inside);
    if (view == nullptr) continue;
    // The kernel's view is the program's memory itself.
    view[0] = 0x3C;
    EXPECT_EQ(caller.Program()[c.offset], 0x3C);
  }
}

TEST(ProgramSharedMemoryTest, AFileThatCouldShrinkOrIsShortOrASecondOneIsRefused) {
  struct Case {
    const char* what;
    size_t fileLength;
    bool sealed;
    uint64_t address;
    uint64_t length;
  } cases[] = {
      {"not sealed against shrinking", kShared, false, 0x10000, kShared},
      {"shorter than the length given", kShared, true, 0x10000, kShared + kPage},
      {"no length", kShared, true, 0x10000, 0},
      {"no address", kShared, true, 0, kShared},
      {"a range that wraps", kShared, true, UINT64_MAX - kPage, kShared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int file = MemoryFile(c.fileLength, c.sealed);
    ASSERT_GE(file, 0);
    ProgramSharedMemory shared;
    EXPECT_EQ(shared.Adopt(file, c.address, c.length), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(shared.Translate(c.address, 1), nullptr);
    close(file);
  }
  SharedCaller caller;
  ASSERT_EQ(caller.AdoptStatus(), STATUS_SUCCESS);
  int another = MemoryFile(kShared, true);
  EXPECT_EQ(caller.Shared().Adopt(another, 0x10000, kShared), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(caller.Shared().Translate(0x10000, 1), nullptr) << "the first memory stays the only one";
  close(another);
}

// A read's buffer in shared memory is the program's own: what the driver writes is there without
// a copy back. A buffer that reaches past the shared memory is copied as any other, and fails as
// any other where it is not mapped.
TEST(ProgramSharedMemoryTest, ABufferInsideIsWorkedOnInPlaceAndOneReachingOutIsCopied) {
  SharedCaller caller;
  ASSERT_EQ(caller.AdoptStatus(), STATUS_SUCCESS);
  std::memset(caller.Program(), 0x11, kShared);

  platform::kernel::CallerBuffer read;
  ASSERT_EQ(read.LoadInPlace(caller.Caller(), caller.Address(kPage + 3), 20 * kPage, true), STATUS_SUCCESS);
  std::memset(read.Get(), 0x77, 20 * kPage);
  EXPECT_EQ(caller.Program()[kPage + 3], 0x77) << "seen before any copy back";
  EXPECT_EQ(caller.Program()[kPage + 2], 0x11);
  EXPECT_EQ(caller.Program()[21 * kPage + 3], 0x11) << "nothing past the buffer";
  ASSERT_EQ(read.StoreBack(caller.Caller(), 20 * kPage), STATUS_SUCCESS);

  platform::kernel::CallerBuffer write;
  ASSERT_EQ(write.LoadInPlace(caller.Caller(), caller.Address(0), kShared, false), STATUS_SUCCESS);
  EXPECT_EQ(static_cast<unsigned char*>(write.Get())[kPage + 3], 0x77);

  platform::kernel::CallerBuffer reachingOut;
  EXPECT_EQ(reachingOut.LoadInPlace(caller.Caller(), caller.Address(kPage), kShared, true), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(reachingOut.LoadInPlace(caller.Caller(), caller.Address(kPage), kShared, false), STATUS_ACCESS_VIOLATION);

  // Memory that is not shared is copied in and back as before.
  std::vector<unsigned char> own(2 * kPage, 0x22);
  platform::kernel::CallerBuffer copied;
  ASSERT_EQ(copied.LoadInPlace(caller.Caller(), reinterpret_cast<uintptr_t>(own.data()), own.size(), true),
            STATUS_SUCCESS);
  std::memset(copied.Get(), 0x55, own.size());
  EXPECT_EQ(own[0], 0x22) << "a staged copy until it is stored back";
  ASSERT_EQ(copied.StoreBack(caller.Caller(), own.size()), STATUS_SUCCESS);
  EXPECT_EQ(own[0], 0x55);
}

}  // namespace
