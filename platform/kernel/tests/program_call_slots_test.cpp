// A program's call slots as the kernel takes them: which memory files it maps, which slots it
// binds to a thread, and what it gives back.
#include "platform/kernel/program_call_slots.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/kernel/tests/program_caller.h"

namespace {

using adapter_test::MemoryFile;
using platform::kernel::ProgramCallSlots;
using platform::syscall_wire::kCallSlotCount;
using platform::syscall_wire::kCallSlotsBytes;

TEST(ProgramCallSlots, OnlyASealedFileOfTheWholeSizeIsTakenAndOnlyOnce) {
  struct Case {
    uint64_t length;
    bool sealed;
    NTSTATUS expected;
  } cases[] = {
      {kCallSlotsBytes, false, STATUS_INVALID_PARAMETER},   // the program could cut it short under the kernel
      {kCallSlotsBytes / 2, true, STATUS_INVALID_PARAMETER},  // too small for the slots
      {kCallSlotsBytes, true, STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    ProgramCallSlots slots;
    const int file = MemoryFile(c.length, c.sealed);
    ASSERT_GE(file, 0);
    EXPECT_EQ(slots.Adopt(file), c.expected) << c.length << " sealed " << c.sealed;
    if (c.expected == STATUS_SUCCESS) {
      EXPECT_EQ(slots.Adopt(file), STATUS_INVALID_PARAMETER);
    }
    close(file);
  }
}

TEST(ProgramCallSlots, ASlotIsOneThreadsAtATimeAndGoesBackToTheProgramWhenItsCallsEnd) {
  ProgramCallSlots slots;
  EXPECT_EQ(slots.Bind(1), nullptr);  // no slots yet
  const int file = MemoryFile(kCallSlotsBytes, true);
  ASSERT_GE(file, 0);
  ASSERT_EQ(slots.Adopt(file), STATUS_SUCCESS);
  auto* view = static_cast<platform::CallSlot*>(
      mmap(nullptr, kCallSlotsBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0));
  close(file);
  ASSERT_NE(view, MAP_FAILED);
  auto* claims = reinterpret_cast<uint32_t*>(&view[0]);
  claims[0] = 1u | (1u << 5);  // the program has claimed slot 5

  EXPECT_EQ(slots.Bind(0), nullptr);  // the claims' slot is no thread's
  EXPECT_EQ(slots.Bind(kCallSlotCount), nullptr);
  platform::CallSlot* fifth = slots.Bind(5);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(slots.Bind(5), nullptr);  // another thread naming the same slot
  fifth->turn = platform::kCallAnswered;
  slots.Release(fifth);
  EXPECT_EQ(claims[0], 1u);  // the program may claim it again
  EXPECT_EQ(view[5].turn, static_cast<uint32_t>(platform::kCallIdle));
  EXPECT_NE(slots.Bind(5), nullptr);

  slots.Close();
  EXPECT_EQ(view[5].turn, static_cast<uint32_t>(platform::kCallClosed));
  EXPECT_EQ(slots.Bind(6), nullptr);  // no thread joins a program that has gone
  munmap(view, kCallSlotsBytes);
}

}  // namespace
