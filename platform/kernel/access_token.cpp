#include "access_token_control.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "object_manager_control.h"
#include "user_process_control.h"

namespace platform::kernel {
namespace {

constexpr int kNoThreadToken = -1;

std::atomic<bool> processUserIsAdministrator{true};
// kNoThreadToken, or 0/1 for a standard user's or an administrator's token.
thread_local int threadToken = kNoThreadToken;

std::mutex userNameLock;
std::u16string& ComputerUserName() {
  static std::u16string* name = new std::u16string(u"User");
  return *name;
}

constexpr ULONG kStandardUserPrivileges[] = {SE_SHUTDOWN_PRIVILEGE, SE_CHANGE_NOTIFY_PRIVILEGE, SE_UNDOCK_PRIVILEGE,
                                             SE_INC_WORKING_SET_PRIVILEGE, SE_TIME_ZONE_PRIVILEGE};

constexpr ULONG kAdministratorPrivileges[] = {
    SE_INCREASE_QUOTA_PRIVILEGE,     SE_SECURITY_PRIVILEGE,          SE_TAKE_OWNERSHIP_PRIVILEGE,
    SE_LOAD_DRIVER_PRIVILEGE,        SE_SYSTEM_PROFILE_PRIVILEGE,    SE_SYSTEMTIME_PRIVILEGE,
    SE_PROF_SINGLE_PROCESS_PRIVILEGE, SE_INC_BASE_PRIORITY_PRIVILEGE, SE_CREATE_PAGEFILE_PRIVILEGE,
    SE_BACKUP_PRIVILEGE,             SE_RESTORE_PRIVILEGE,           SE_SHUTDOWN_PRIVILEGE,
    SE_DEBUG_PRIVILEGE,              SE_SYSTEM_ENVIRONMENT_PRIVILEGE, SE_CHANGE_NOTIFY_PRIVILEGE,
    SE_REMOTE_SHUTDOWN_PRIVILEGE,    SE_UNDOCK_PRIVILEGE,            SE_MANAGE_VOLUME_PRIVILEGE,
    SE_IMPERSONATE_PRIVILEGE,        SE_CREATE_GLOBAL_PRIVILEGE,     SE_INC_WORKING_SET_PRIVILEGE,
    SE_TIME_ZONE_PRIVILEGE,          SE_CREATE_SYMBOLIC_LINK_PRIVILEGE};

// What the system holds beyond an administrator: acting as part of the operating system and
// giving processes their tokens.
constexpr ULONG kSystemOnlyPrivileges[] = {SE_TCB_PRIVILEGE, SE_ASSIGNPRIMARYTOKEN_PRIVILEGE};

template <size_t N>
bool Holds(const ULONG (&privileges)[N], ULONG privilege) {
  return std::find(std::begin(privileges), std::end(privileges), privilege) != std::end(privileges);
}

struct Token {
  bool followsComputerUser = false;  // the computer's own user process's
  TokenFacts facts;
};

struct TokenBody {
  Token* token;
};

void DeleteToken(PVOID body) { delete static_cast<TokenBody*>(body)->token; }

PVOID NewTokenObject(Token* token) {
  static const bool typeSet = [] {
    SetObjectTypeProcedures(TokenObjectType(), DeleteToken, nullptr);
    return true;
  }();
  (void)typeSet;
  auto* body = static_cast<TokenBody*>(CreateObject(TokenObjectType(), sizeof(TokenBody)));
  body->token = token;
  return body;
}

TokenFacts ComputerOwnFacts() { return ComputerUserFacts(1, true); }

TokenFacts CallerFacts() {
  PVOID token = PrimaryTokenOf(CurrentUserProcess());
  return FactsOfToken(token);
}

}  // namespace

void SetProcessUserIsAdministrator(bool administrator) { processUserIsAdministrator = administrator; }

void SetComputerUserName(const std::u16string& name) {
  std::lock_guard<std::mutex> guard(userNameLock);
  ComputerUserName() = name;
}

TokenFacts ComputerUserFacts(ULONG sessionId, bool elevated) {
  TokenFacts facts;
  {
    std::lock_guard<std::mutex> guard(userNameLock);
    facts.userName = ComputerUserName();
  }
  facts.sessionId = sessionId;
  facts.administrator = processUserIsAdministrator.load();
  facts.elevated = elevated && facts.administrator;
  facts.integrityLevel = facts.elevated ? SECURITY_MANDATORY_HIGH_RID : SECURITY_MANDATORY_MEDIUM_RID;
  return facts;
}

TokenFacts SystemFacts() {
  TokenFacts facts;
  facts.system = true;
  facts.userName = u"SYSTEM";
  facts.sessionId = 0;
  facts.administrator = true;
  facts.elevated = true;
  facts.integrityLevel = SECURITY_MANDATORY_SYSTEM_RID;
  return facts;
}

PVOID CreateToken(const TokenFacts& facts) { return NewTokenObject(new Token{false, facts}); }

PVOID CreateComputerUserToken() { return NewTokenObject(new Token{true, ComputerOwnFacts()}); }

TokenFacts FactsOfToken(PVOID token) {
  const Token* own = static_cast<TokenBody*>(token)->token;
  return own->followsComputerUser ? ComputerOwnFacts() : own->facts;
}

bool TokenHoldsPrivilege(const TokenFacts& facts, ULONG privilege) {
  if (facts.system) return Holds(kAdministratorPrivileges, privilege) || Holds(kSystemOnlyPrivileges, privilege);
  return TokenIsAdministrators(facts) ? Holds(kAdministratorPrivileges, privilege)
                                      : Holds(kStandardUserPrivileges, privilege);
}

bool TokenIsAdministrators(const TokenFacts& facts) { return facts.system || (facts.administrator && facts.elevated); }

NTSTATUS ProgramTokenFacts(const TokenFacts& creator, ExecutionLevel level, TokenFacts* program) {
  *program = creator;
  program->type = TokenPrimary;
  if (level == ExecutionLevel::AsInvoker || creator.system || creator.elevated) return STATUS_SUCCESS;
  if (!creator.administrator)
    return level == ExecutionLevel::RequireAdministrator ? STATUS_ELEVATION_REQUIRED : STATUS_SUCCESS;
  program->elevated = true;
  program->integrityLevel = SECURITY_MANDATORY_HIGH_RID;
  return STATUS_SUCCESS;
}

ScopedThreadToken::ScopedThreadToken(bool administrator) : previous_(threadToken) { threadToken = administrator ? 1 : 0; }
ScopedThreadToken::~ScopedThreadToken() { threadToken = previous_; }

bool CallerIsAdministrator() {
  return threadToken == kNoThreadToken ? TokenIsAdministrators(CallerFacts()) : threadToken == 1;
}

bool CallerHoldsPrivilege(ULONG privilege) {
  if (threadToken == kNoThreadToken) return TokenHoldsPrivilege(CallerFacts(), privilege);
  return threadToken == 1 ? Holds(kAdministratorPrivileges, privilege) : Holds(kStandardUserPrivileges, privilege);
}

ULONG IntegrityLevelOf(PEPROCESS process) { return FactsOfToken(PrimaryTokenOf(process)).integrityLevel; }

bool GrantedAccessIncludes(POBJECT_TYPE type, ACCESS_MASK granted, ACCESS_MASK desired) {
  constexpr ACCESS_MASK kGeneric = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED;
  if ((granted & kGeneric) != 0) {
    if (type != *ExEventObjectType) return true;
    ACCESS_MASK mapped = granted & ~kGeneric;
    if (granted & GENERIC_READ) mapped |= READ_CONTROL | EVENT_QUERY_STATE;
    if (granted & GENERIC_WRITE) mapped |= READ_CONTROL | EVENT_MODIFY_STATE;
    if (granted & GENERIC_EXECUTE) mapped |= READ_CONTROL | SYNCHRONIZE;
    if (granted & (GENERIC_ALL | MAXIMUM_ALLOWED)) mapped |= EVENT_ALL_ACCESS;
    granted = mapped;
  }
  return (granted & desired) == desired;
}

}  // namespace platform::kernel

extern "C" BOOLEAN NTAPI SeSinglePrivilegeCheck(LUID PrivilegeValue, KPROCESSOR_MODE PreviousMode) {
  if (PreviousMode == KernelMode) return TRUE;
  if (PrivilegeValue.HighPart != 0) return FALSE;
  return platform::kernel::CallerHoldsPrivilege(PrivilegeValue.LowPart) ? TRUE : FALSE;
}
