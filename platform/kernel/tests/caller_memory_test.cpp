#include "platform/kernel/caller_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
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
