// The token and priority calls through a caller's memory: handles come back through the caller's
// pointer, a SID record points into the caller's own buffer, a buffer too small still learns the
// length it needs, and memory that is not mapped fails the call.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "platform/kernel/process_syscalls.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/tests/program_caller.h"
#include "platform/kernel/token_syscalls.h"

namespace {

using namespace adapter_test;
using platform::kernel::CallerMemory;
using N = platform::syscall_wire::Number;

constexpr ULONG kUntouchedTokenField = 0x5A5A5A5Au;

TEST(TokenSyscallAdaptersTest, ATokensUserComesBackIntoTheCallersBuffer) {
  CallerMemory self = Self();
  HANDLE token = nullptr;
  ASSERT_EQ(Call(self, N::NtOpenProcessToken, {Handle(NtCurrentProcess()), TOKEN_QUERY, Address(&token)}),
            STATUS_SUCCESS);
  ULONG length = kUntouchedTokenField;
  EXPECT_EQ(Call(self, N::NtQueryInformationToken, {Handle(token), TokenUser, 0, 0, Address(&length)}),
            STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, sizeof(TOKEN_USER) + SidLengthFor(5)) << "the length needed, for sizing the buffer";
  alignas(8) unsigned char buffer[128] = {};
  ASSERT_EQ(Call(self, N::NtQueryInformationToken, {Handle(token), TokenUser, Address(buffer), sizeof buffer,
                                                    Address(&length)}),
            STATUS_SUCCESS);
  const auto* user = reinterpret_cast<PTOKEN_USER>(buffer);
  ASSERT_EQ(user->User.Sid, static_cast<PSID>(buffer + sizeof(TOKEN_USER))) << "not the kernel's copy";
  EXPECT_EQ(static_cast<const SID*>(user->User.Sid)->SubAuthority[4], kComputerUserRid);

  PageEdge unmapped(PROT_NONE);
  EXPECT_EQ(Call(self, N::NtQueryInformationToken, {Handle(token), TokenSessionId, unmapped.Start(), 4, 0}),
            STATUS_ACCESS_VIOLATION);
  PageEdge readOnly(PROT_READ);
  HANDLE unused = nullptr;
  EXPECT_EQ(Call(self, N::NtDuplicateToken, {Handle(token), TOKEN_QUERY, 0, FALSE, TokenPrimary, readOnly.Start()}),
            STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(Call(self, N::NtOpenSystemToken, {Address(&unused)}), STATUS_SUCCESS) << "the computer's own process";
  for (HANDLE h : {token, unused}) EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
}

TEST(TokenSyscallAdaptersTest, PrioritiesComeInFromTheCaller) {
  CallerMemory self = Self();
  PROCESS_PRIORITY_CLASS priority{FALSE, PROCESS_PRIORITY_CLASS_ABOVE_NORMAL};
  ASSERT_EQ(Call(self, N::NtSetInformationProcess,
                 {Handle(NtCurrentProcess()), ProcessPriorityClass, Address(&priority), sizeof priority}),
            STATUS_SUCCESS);
  PROCESS_PRIORITY_CLASS read{};
  ASSERT_EQ(Call(self, N::NtQueryInformationProcess,
                 {Handle(NtCurrentProcess()), ProcessPriorityClass, Address(&read), sizeof read, 0}),
            STATUS_SUCCESS);
  EXPECT_EQ(read.PriorityClass, PROCESS_PRIORITY_CLASS_ABOVE_NORMAL);
  PageEdge unmapped(PROT_NONE);
  EXPECT_EQ(Call(self, N::NtSetInformationThread, {Handle(NtCurrentThread()), ThreadBasePriority, unmapped.Start(), 4}),
            STATUS_ACCESS_VIOLATION);
  priority.PriorityClass = PROCESS_PRIORITY_CLASS_NORMAL;
  EXPECT_EQ(NtSetInformationProcess(NtCurrentProcess(), ProcessPriorityClass, &priority, sizeof priority),
            STATUS_SUCCESS);
}

}  // namespace
