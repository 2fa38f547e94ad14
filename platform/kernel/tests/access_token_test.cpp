// Caller identity: the tokens of the process and its threads, privilege checks by requestor mode,
// the access a user-mode handle grants to a driver that references it, token objects and their
// system calls, the tokens programs start with, and priorities.
#include "platform/kernel/access_token_control.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/base/access_mask.h"
#include "platform/kernel/host_scheduling.h"
#include "platform/kernel/process_syscalls.h"
#include "platform/kernel/program_manifest.h"
#include "platform/kernel/sync_syscalls.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/token_syscalls.h"
#include "platform/kernel/user_process_control.h"

namespace platform::kernel {
namespace {

class AccessTokenTest : public ::testing::Test {
 protected:
  void TearDown() override { SetProcessUserIsAdministrator(true); }
};

TEST_F(AccessTokenTest, PrivilegeCheckFollowsTheCallersTokenAndTrustsKernelMode) {
  enum Thread { NoToken, AdminToken, UserToken };
  struct Case {
    bool processAdmin;
    Thread thread;
    KPROCESSOR_MODE mode;
    ULONG privilege;
    BOOLEAN expected;
  } cases[] = {
      {true, NoToken, UserMode, SE_LOAD_DRIVER_PRIVILEGE, TRUE},
      {false, NoToken, UserMode, SE_LOAD_DRIVER_PRIVILEGE, FALSE},
      {false, NoToken, UserMode, SE_CHANGE_NOTIFY_PRIVILEGE, TRUE},  // everyone holds it
      {false, NoToken, KernelMode, SE_LOAD_DRIVER_PRIVILEGE, TRUE},
      {true, UserToken, UserMode, SE_LOAD_DRIVER_PRIVILEGE, FALSE},  // the thread's token counts
      {false, AdminToken, UserMode, SE_DEBUG_PRIVILEGE, TRUE},
      {true, NoToken, UserMode, SE_TCB_PRIVILEGE, FALSE},  // not even an administrator acts as the system
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "privilege " << c.privilege << " thread " << c.thread);
    SetProcessUserIsAdministrator(c.processAdmin);
    auto check = [&] { return SeSinglePrivilegeCheck(LUID{c.privilege, 0}, c.mode); };
    if (c.thread == NoToken) {
      EXPECT_EQ(check(), c.expected);
      EXPECT_EQ(CallerIsAdministrator(), c.processAdmin);
    } else {
      ScopedThreadToken token(c.thread == AdminToken);
      EXPECT_EQ(check(), c.expected);
      EXPECT_EQ(CallerIsAdministrator(), c.thread == AdminToken);
    }
  }
}

TEST_F(AccessTokenTest, UserModeReferenceNeedsTheRightsTheHandleGranted) {
  struct Case {
    ACCESS_MASK granted;
    ACCESS_MASK desired;
    KPROCESSOR_MODE mode;
    NTSTATUS expected;
  } cases[] = {
      {EVENT_ALL_ACCESS, EVENT_MODIFY_STATE | SYNCHRONIZE, UserMode, STATUS_SUCCESS},
      {SYNCHRONIZE, EVENT_MODIFY_STATE | SYNCHRONIZE, UserMode, STATUS_ACCESS_DENIED},
      {GENERIC_WRITE | SYNCHRONIZE, EVENT_MODIFY_STATE | SYNCHRONIZE, UserMode, STATUS_SUCCESS},
      {GENERIC_READ, EVENT_MODIFY_STATE, UserMode, STATUS_ACCESS_DENIED},
      {MAXIMUM_ALLOWED, EVENT_MODIFY_STATE | SYNCHRONIZE, UserMode, STATUS_SUCCESS},
      {SYNCHRONIZE, EVENT_MODIFY_STATE, KernelMode, STATUS_SUCCESS},  // kernel mode is not checked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.granted << " for " << c.desired);
    HANDLE handle = nullptr;
    ASSERT_EQ(NtCreateEvent(&handle, c.granted, nullptr, NotificationEvent, FALSE), STATUS_SUCCESS);
    PVOID event = nullptr;
    EXPECT_EQ(ObReferenceObjectByHandle(handle, c.desired, *ExEventObjectType, c.mode, &event, nullptr), c.expected);
    if (event != nullptr) ObfDereferenceObject(event);
    EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
  }
}

DWORD QueryDword(HANDLE token, TOKEN_INFORMATION_CLASS infoClass) {
  DWORD value = 0xFFFFFFFFu;
  ULONG length = 0;
  EXPECT_EQ(NtQueryInformationToken(token, infoClass, &value, sizeof value, &length), STATUS_SUCCESS);
  EXPECT_EQ(length, sizeof value);
  return value;
}

ULONG IntegrityOf(HANDLE token) {
  alignas(8) unsigned char buffer[64];
  ULONG length = 0;
  EXPECT_EQ(NtQueryInformationToken(token, TokenIntegrityLevel, buffer, sizeof buffer, &length), STATUS_SUCCESS);
  const auto* label = reinterpret_cast<PTOKEN_MANDATORY_LABEL>(buffer);
  const auto* sid = static_cast<const SID*>(label->Label.Sid);
  EXPECT_EQ(static_cast<const void*>(sid), buffer + sizeof(TOKEN_MANDATORY_LABEL)) << "the SID follows its record";
  EXPECT_EQ(length, sizeof(TOKEN_MANDATORY_LABEL) + SidLengthFor(1));
  return sid->SubAuthorityCount == 1 ? sid->SubAuthority[0] : 0xFFFFFFFFu;
}

TEST_F(AccessTokenTest, TheComputersOwnProcessTokenFollowsTheComputersUser) {
  for (bool administrator : {true, false}) {
    SCOPED_TRACE(administrator ? "administrator" : "standard user");
    SetProcessUserIsAdministrator(administrator);
    HANDLE token = nullptr;
    ASSERT_EQ(NtOpenProcessToken(NtCurrentProcess(), TOKEN_QUERY, &token), STATUS_SUCCESS);
    EXPECT_EQ(QueryDword(token, TokenElevation), administrator ? 1u : 0u);
    EXPECT_EQ(QueryDword(token, TokenSessionId), 1u);
    EXPECT_EQ(QueryDword(token, TokenType), static_cast<DWORD>(TokenPrimary));
    EXPECT_EQ(IntegrityOf(token), administrator ? SECURITY_MANDATORY_HIGH_RID : SECURITY_MANDATORY_MEDIUM_RID);
    EXPECT_EQ(IntegrityLevelOf(ComputerUserProcess()), IntegrityOf(token));
    EXPECT_EQ(NtClose(token), STATUS_SUCCESS);
  }
}

TEST_F(AccessTokenTest, TokenQueriesSizeTheirAnswerAndNeedAToken) {
  HANDLE token = nullptr;
  ASSERT_EQ(NtOpenProcessToken(NtCurrentProcess(), TOKEN_QUERY, &token), STATUS_SUCCESS);
  ULONG length = 0;
  EXPECT_EQ(NtQueryInformationToken(token, TokenUser, nullptr, 0, &length), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, sizeof(TOKEN_USER) + SidLengthFor(5));
  alignas(8) unsigned char buffer[64];
  ASSERT_EQ(NtQueryInformationToken(token, TokenUser, buffer, length, &length), STATUS_SUCCESS);
  const auto* user = static_cast<const SID*>(reinterpret_cast<PTOKEN_USER>(buffer)->User.Sid);
  EXPECT_EQ(user->SubAuthority[0], static_cast<DWORD>(SECURITY_NT_NON_UNIQUE));
  EXPECT_EQ(user->SubAuthority[4], kComputerUserRid);
  EXPECT_EQ(NtQueryInformationToken(token, static_cast<TOKEN_INFORMATION_CLASS>(2), buffer, sizeof buffer, &length),
            STATUS_INVALID_INFO_CLASS);
  HANDLE event = nullptr;
  ASSERT_EQ(NtCreateEvent(&event, EVENT_ALL_ACCESS, nullptr, NotificationEvent, FALSE), STATUS_SUCCESS);
  EXPECT_EQ(NtQueryInformationToken(event, TokenSessionId, buffer, sizeof buffer, &length), STATUS_OBJECT_TYPE_MISMATCH);
  HANDLE duplicate = nullptr;
  EXPECT_EQ(NtDuplicateToken(token, TOKEN_QUERY, nullptr, FALSE, TokenImpersonation, &duplicate), STATUS_ACCESS_DENIED)
      << "the handle was opened for queries only";
  for (HANDLE h : {token, event}) EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
}

// A program process with `facts` as its token, whose record the test drops at the end.
class TokenProcess {
 public:
  TokenProcess(pid_t pid, const TokenFacts& facts) {
    PVOID token = CreateToken(facts);
    process_ = CreateProgramProcess(pid, u"C:\\Program.exe", u"Program.exe", facts.sessionId, token);
    ObfDereferenceObject(token);
  }
  ~TokenProcess() {
    ActForProcess(nullptr);
    EndProcess(process_, 0);
    ObfDereferenceObject(process_);
  }
  PEPROCESS Get() const { return process_; }

 private:
  PEPROCESS process_;
};

TEST_F(AccessTokenTest, OnlyTheSystemsServicesGetTheUsersTokenAndOnlyTrustedCallersTheSystems) {
  TokenProcess service(1000011, SystemFacts());
  TokenProcess user(1000012, ComputerUserFacts(1, true));
  EXPECT_EQ(SessionOf(service.Get()), 0u);
  EXPECT_EQ(IntegrityLevelOf(service.Get()), SECURITY_MANDATORY_SYSTEM_RID);
  HANDLE token = nullptr;
  EXPECT_EQ(NtOpenSessionUserToken(1, &token), STATUS_PRIVILEGE_NOT_HELD) << "the computer's own process";
  ASSERT_EQ(NtOpenSystemToken(&token), STATUS_SUCCESS) << "the computer's own process";
  EXPECT_EQ(QueryDword(token, TokenSessionId), 0u);
  EXPECT_EQ(NtClose(token), STATUS_SUCCESS);

  ActForProcess(user.Get());
  EXPECT_FALSE(CallerHoldsPrivilege(SE_TCB_PRIVILEGE));
  EXPECT_TRUE(CallerIsAdministrator()) << "an elevated administrator's program";
  EXPECT_EQ(NtOpenSessionUserToken(1, &token), STATUS_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(NtOpenSystemToken(&token), STATUS_PRIVILEGE_NOT_HELD);

  ActForProcess(service.Get());
  EXPECT_TRUE(CallerHoldsPrivilege(SE_TCB_PRIVILEGE));
  EXPECT_EQ(NtOpenSessionUserToken(0, &token), STATUS_NO_TOKEN) << "nobody works in the services' session";
  ASSERT_EQ(NtOpenSessionUserToken(1, &token), STATUS_SUCCESS);
  EXPECT_EQ(QueryDword(token, TokenSessionId), 1u);
  EXPECT_EQ(QueryDword(token, TokenElevation), 0u) << "the user's programs run unelevated";
  EXPECT_EQ(QueryDword(token, TokenElevationType), static_cast<DWORD>(TokenElevationTypeLimited));
  EXPECT_EQ(IntegrityOf(token), SECURITY_MANDATORY_MEDIUM_RID);
  EXPECT_EQ(NtClose(token), STATUS_SUCCESS);
}

TEST_F(AccessTokenTest, AProgramsTokenIsItsCreatorsRaisedOnlyForAnAdministratorWhoseProgramAsks) {
  TokenFacts elevatedAdmin = ComputerUserFacts(1, true);
  TokenFacts limitedAdmin = ComputerUserFacts(1, false);
  SetProcessUserIsAdministrator(false);
  TokenFacts standard = ComputerUserFacts(1, true);
  struct Case {
    const char* name;
    TokenFacts creator;
    ExecutionLevel level;
    NTSTATUS status;
    bool elevated;
    ULONG integrity;
  } cases[] = {
      {"limited admin, as invoker", limitedAdmin, ExecutionLevel::AsInvoker, STATUS_SUCCESS, false,
       SECURITY_MANDATORY_MEDIUM_RID},
      {"limited admin, requires", limitedAdmin, ExecutionLevel::RequireAdministrator, STATUS_SUCCESS, true,
       SECURITY_MANDATORY_HIGH_RID},
      {"limited admin, highest", limitedAdmin, ExecutionLevel::HighestAvailable, STATUS_SUCCESS, true,
       SECURITY_MANDATORY_HIGH_RID},
      {"elevated admin, as invoker", elevatedAdmin, ExecutionLevel::AsInvoker, STATUS_SUCCESS, true,
       SECURITY_MANDATORY_HIGH_RID},
      {"standard, highest", standard, ExecutionLevel::HighestAvailable, STATUS_SUCCESS, false,
       SECURITY_MANDATORY_MEDIUM_RID},
      {"standard, requires", standard, ExecutionLevel::RequireAdministrator, STATUS_ELEVATION_REQUIRED, false, 0},
      {"system, requires", SystemFacts(), ExecutionLevel::RequireAdministrator, STATUS_SUCCESS, true,
       SECURITY_MANDATORY_SYSTEM_RID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokenFacts program;
    ASSERT_EQ(ProgramTokenFacts(c.creator, c.level, &program), c.status);
    if (c.status != STATUS_SUCCESS) continue;
    EXPECT_EQ(program.elevated, c.elevated);
    EXPECT_EQ(program.integrityLevel, c.integrity);
    EXPECT_EQ(program.sessionId, c.creator.sessionId);
    EXPECT_EQ(program.userName, c.creator.userName);
  }
}

TEST(ProgramManifestTest, OnlyTheRequestedExecutionLevelCounts) {
  struct Case {
    const char* text;
    ExecutionLevel level;
  } cases[] = {
      {R"(<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>)",
       ExecutionLevel::RequireAdministrator},
      {"<ms_asmv2:requestedExecutionLevel uiAccess='false' level = 'highestAvailable' />",
       ExecutionLevel::HighestAvailable},
      {R"(<REQUESTEDEXECUTIONLEVEL LEVEL="RequireAdministrator"/>)", ExecutionLevel::RequireAdministrator},
      {R"(<requestedExecutionLevel level="asInvoker"/>)", ExecutionLevel::AsInvoker},
      {R"(<!-- <requestedExecutionLevel level="requireAdministrator"/> -->)", ExecutionLevel::AsInvoker},
      {R"(<requestedExecutionLevel uilevel="requireAdministrator"/>)", ExecutionLevel::AsInvoker},
      {R"(<requestedExecutionLevelX level="requireAdministrator"/>)", ExecutionLevel::AsInvoker},
      {R"(<requestedExecutionLevel level="requireAdministrator)", ExecutionLevel::AsInvoker},
      {R"(<requestedExecutionLevel level=requireAdministrator/>)", ExecutionLevel::AsInvoker},
      {"", ExecutionLevel::AsInvoker},
  };
  for (const Case& c : cases) EXPECT_EQ(RequestedExecutionLevel(c.text), c.level) << c.text;
  std::string utf16("\xFF\xFE", 2);
  for (char ch : std::string(R"(<requestedExecutionLevel level="requireAdministrator"/>)")) {
    utf16.push_back(ch);
    utf16.push_back('\0');
  }
  EXPECT_EQ(RequestedExecutionLevel(utf16), ExecutionLevel::RequireAdministrator);
}

TEST_F(AccessTokenTest, PrioritiesAreRecordedAndCheckedButTheKernelsProcessIsNeverReniced) {
  int niceBefore = getpriority(PRIO_PROCESS, 0);
  PROCESS_PRIORITY_CLASS priority{FALSE, PROCESS_PRIORITY_CLASS_BELOW_NORMAL};
  ASSERT_EQ(NtSetInformationProcess(NtCurrentProcess(), ProcessPriorityClass, &priority, sizeof priority),
            STATUS_SUCCESS);
  PROCESS_PRIORITY_CLASS read{};
  ASSERT_EQ(NtQueryInformationProcess(NtCurrentProcess(), ProcessPriorityClass, &read, sizeof read, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(read.PriorityClass, PROCESS_PRIORITY_CLASS_BELOW_NORMAL);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), niceBefore);
  priority.PriorityClass = 7;
  EXPECT_EQ(NtSetInformationProcess(NtCurrentProcess(), ProcessPriorityClass, &priority, sizeof priority),
            STATUS_INVALID_PARAMETER);
  for (bool administrator : {true, false}) {
    SetProcessUserIsAdministrator(administrator);
    priority.PriorityClass = PROCESS_PRIORITY_CLASS_REALTIME;
    ASSERT_EQ(NtSetInformationProcess(NtCurrentProcess(), ProcessPriorityClass, &priority, sizeof priority),
              STATUS_SUCCESS);
    NtQueryInformationProcess(NtCurrentProcess(), ProcessPriorityClass, &read, sizeof read, nullptr);
    EXPECT_EQ(read.PriorityClass, administrator ? PROCESS_PRIORITY_CLASS_REALTIME : PROCESS_PRIORITY_CLASS_HIGH)
        << "real time needs the privilege to raise priorities";
  }
  priority.PriorityClass = PROCESS_PRIORITY_CLASS_NORMAL;
  NtSetInformationProcess(NtCurrentProcess(), ProcessPriorityClass, &priority, sizeof priority);

  LONG recorded = 0;
  for (LONG value : {-2L, 15L, 3L, 0L}) {
    NTSTATUS expected = value == 3 ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
    EXPECT_EQ(NtSetInformationThread(NtCurrentThread(), ThreadBasePriority, &value, sizeof value), expected) << value;
    if (expected == STATUS_SUCCESS) recorded = value;
    THREAD_BASIC_INFORMATION info{};
    ASSERT_EQ(NtQueryInformationThread(NtCurrentThread(), ThreadBasicInformation, &info, sizeof info, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(info.BasePriority, recorded) << "a refused value leaves the last one";
  }
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), niceBefore);
}

TEST(HostSchedulingTest, NiceValuesFollowClassAndThreadPriority) {
  struct Case {
    UCHAR priorityClass;
    LONG thread;
    int nice;
  } cases[] = {
      {PROCESS_PRIORITY_CLASS_NORMAL, 0, 0},       {PROCESS_PRIORITY_CLASS_BELOW_NORMAL, -2, 12},
      {PROCESS_PRIORITY_CLASS_IDLE, -2, 17},       {PROCESS_PRIORITY_CLASS_HIGH, 2, -12},
      {PROCESS_PRIORITY_CLASS_REALTIME, 2, -20},   {PROCESS_PRIORITY_CLASS_NORMAL, -15, 19},
      {PROCESS_PRIORITY_CLASS_IDLE, 15, -20},
  };
  for (const Case& c : cases) EXPECT_EQ(NiceOf(c.priorityClass, c.thread), c.nice) << int{c.priorityClass} << "/" << c.thread;
}

}  // namespace
}  // namespace platform::kernel
