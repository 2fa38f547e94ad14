#include "platform/kernel/caller_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "platform/kernel/tests/program_caller.h"

namespace {

using namespace adapter_test;
using platform::kernel::CallerText;

// A caller's NUL-terminated string is read up to its NUL, page by page: one that ends just before
// memory that is not mapped reads whole, one that runs onto it fails, and reading stops at the
// limit.
TEST(CallerTextTest, ReadsUpToTheNulOrTheLimitAndNoFurther) {
  struct Case {
    const char* what;
    std::u16string text;
    bool terminated;
    size_t limit;
    NTSTATUS expected;
    std::u16string read;
  } cases[] = {
      {"ends just before an unmapped page", u"ROOT\\TDTBUS\\0000", true, 201, STATUS_SUCCESS, u"ROOT\\TDTBUS\\0000"},
      {"runs onto an unmapped page", u"ROOT\\TDTBUS\\0000", false, 201, STATUS_ACCESS_VIOLATION, u""},
      {"longer than the limit", u"ABCDEFGH", false, 4, STATUS_SUCCESS, u"ABCD"},
      {"empty", u"", true, 201, STATUS_SUCCESS, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageEdge edge(PROT_NONE);
    CallerText text;
    EXPECT_EQ(text.Load(Self(), edge.TextEndingAtEdge(c.text, c.terminated), c.limit), c.expected);
    if (c.expected == STATUS_SUCCESS) {
      EXPECT_EQ(std::u16string(text.Get()), c.read);
    }
  }
  PageEdge readable(PROT_READ | PROT_WRITE);
  uint64_t start = readable.TextEndingAtEdge(u"AB", false);
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(readable.Start())), u"CD", 3 * sizeof(char16_t));
  CallerText across;
  ASSERT_EQ(across.Load(Self(), start, 201), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(across.Get()), u"ABCD") << "a string across a page boundary reads whole";
  CallerText none;
  EXPECT_EQ(none.Load(Self(), 0, 201), STATUS_SUCCESS);
  EXPECT_EQ(none.Get(), nullptr);
}

// A length the program made up is refused before the kernel allocates for it.
TEST(CallerBufferTest, AnImpossibleLengthIsRefusedWithoutTakingTheKernelsMemory) {
  char byte = 0;
  platform::kernel::CallerBuffer buffer;
  EXPECT_EQ(buffer.Load(Self(), reinterpret_cast<uintptr_t>(&byte), size_t{4} << 30), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(buffer.Load(Self(), reinterpret_cast<uintptr_t>(&byte), 1), STATUS_SUCCESS);
}

}  // namespace

// Buffers of megabytes move in slices on several threads: every byte arrives once and in its
// place, both ways, from the start of a page or from within one, and a slice that cannot be moved
// fails the whole call.
TEST(CallerBufferTest, ALargeBufferMovesWholeOrNotAtAll) {
  constexpr size_t kLength = (5u << 20) + 123;
  constexpr size_t kPage = 4096;
  const size_t mapped = (kLength + kPage - 1) / kPage * kPage + 2 * kPage;
  auto* memory = static_cast<unsigned char*>(mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(memory, MAP_FAILED);
  auto pattern = [](size_t i) { return static_cast<unsigned char>(i * 7 + i / 4096); };
  for (size_t offsetInPage : {size_t{0}, size_t{1000}, kPage - 1}) {
    SCOPED_TRACE(offsetInPage);
    unsigned char* start = memory + offsetInPage;
    for (size_t i = 0; i < kLength; ++i) start[i] = pattern(i);
    const uint64_t at = reinterpret_cast<uintptr_t>(start);

    platform::kernel::CallerBuffer in;
    ASSERT_EQ(in.Load(Self(), at, kLength), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(in.Get(), start, kLength), 0);

    platform::kernel::CallerBuffer out;
    ASSERT_EQ(out.LoadForOutput(Self(), at, kLength), STATUS_SUCCESS);
    std::memcpy(out.Get(), in.Get(), kLength);
    std::memset(memory, 0, mapped);
    ASSERT_EQ(out.StoreBack(Self(), kLength), STATUS_SUCCESS);
    bool same = true;
    for (size_t i = 0; i < kLength && same; ++i) same = start[i] == pattern(i);
    EXPECT_TRUE(same);
    EXPECT_EQ(memory[offsetInPage + kLength], 0) << "nothing is written past the buffer";
  }
  const uint64_t address = reinterpret_cast<uintptr_t>(memory);

  // The last page goes: a copy in fails, and so does an output buffer reaching onto it; one that
  // is only readable is no output buffer either.
  const size_t lastPage = (kLength - 1) / kPage * kPage;
  ASSERT_EQ(mprotect(memory + lastPage, kPage, PROT_NONE), 0);
  platform::kernel::CallerBuffer refused;
  EXPECT_EQ(refused.Load(Self(), address, kLength), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(refused.LoadForOutput(Self(), address, kLength), STATUS_ACCESS_VIOLATION);
  ASSERT_EQ(mprotect(memory, mapped, PROT_READ), 0);
  EXPECT_EQ(refused.LoadForOutput(Self(), address, kLength - kPage), STATUS_ACCESS_VIOLATION);
  munmap(memory, mapped);
}

// A read's staging buffer shows a program nothing of another program's requests: the kernel keeps
// large buffers for the next request, and one that served someone else is cleared first.
TEST(CallerBufferTest, AnOutputBufferHoldsNothingOfAnotherProgramsRequest) {
  constexpr size_t kLength = 1u << 20;
  std::vector<unsigned char> secret(kLength, 0xA5);
  const uint64_t address = reinterpret_cast<uintptr_t>(secret.data());
  {
    platform::kernel::CallerBuffer written;
    ASSERT_EQ(written.Load(Self(), address, kLength), STATUS_SUCCESS);
  }
  adapter_test::ForkedCaller other;
  platform::kernel::CallerBuffer read;
  ASSERT_EQ(read.LoadForOutput(platform::kernel::CallerMemory(other.Pid()), address, kLength), STATUS_SUCCESS);
  const auto* bytes = static_cast<const unsigned char*>(read.Get());
  EXPECT_EQ(std::count(bytes, bytes + kLength, 0), static_cast<std::ptrdiff_t>(kLength));
}
