#include "token_syscalls.h"

#include <cstring>

#include "access_token_control.h"
#include "kernel_handles_control.h"
#include "object_manager_control.h"
#include "process_syscalls.h"
#include "user_process_control.h"

using namespace platform::kernel;

namespace {

constexpr ULONG kConsoleSession = 1;

// The SID a token's user has.
SID UserSidOf(const TokenFacts& facts) {
  SID sid{};
  sid.Revision = SID_REVISION;
  sid.IdentifierAuthority = SECURITY_NT_AUTHORITY;
  if (facts.system) {
    sid.SubAuthorityCount = 1;
    sid.SubAuthority[0] = SECURITY_LOCAL_SYSTEM_RID;
  } else {
    sid.SubAuthorityCount = 5;
    sid.SubAuthority[0] = SECURITY_NT_NON_UNIQUE;
    sid.SubAuthority[1] = kComputerSidA;
    sid.SubAuthority[2] = kComputerSidB;
    sid.SubAuthority[3] = kComputerSidC;
    sid.SubAuthority[4] = kComputerUserRid;
  }
  return sid;
}

SID IntegritySidOf(const TokenFacts& facts) {
  SID sid{};
  sid.Revision = SID_REVISION;
  sid.IdentifierAuthority = SECURITY_MANDATORY_LABEL_AUTHORITY;
  sid.SubAuthorityCount = 1;
  sid.SubAuthority[0] = facts.integrityLevel;
  return sid;
}

// A SID_AND_ATTRIBUTES record with its SID right behind it.
NTSTATUS WriteSidRecord(const SID& sid, DWORD attributes, PVOID buffer, ULONG length, PULONG needed) {
  ULONG sidLength = SidLengthFor(sid.SubAuthorityCount);
  *needed = sizeof(SID_AND_ATTRIBUTES) + sidLength;
  if (length < *needed) return STATUS_BUFFER_TOO_SMALL;
  if (buffer == nullptr) return STATUS_ACCESS_VIOLATION;
  auto* record = static_cast<PSID_AND_ATTRIBUTES>(buffer);
  record->Sid = static_cast<char*>(buffer) + sizeof(SID_AND_ATTRIBUTES);
  record->Attributes = attributes;
  std::memcpy(record->Sid, &sid, sidLength);
  return STATUS_SUCCESS;
}

NTSTATUS WriteDword(DWORD value, PVOID buffer, ULONG length, PULONG needed) {
  *needed = sizeof(DWORD);
  if (length < *needed) return STATUS_BUFFER_TOO_SMALL;
  if (buffer == nullptr) return STATUS_ACCESS_VIOLATION;
  std::memcpy(buffer, &value, sizeof value);
  return STATUS_SUCCESS;
}

DWORD ElevationTypeOf(const TokenFacts& facts) {
  if (facts.system || !facts.administrator) return TokenElevationTypeDefault;
  return facts.elevated ? TokenElevationTypeFull : TokenElevationTypeLimited;
}

NTSTATUS ReferenceToken(HANDLE handle, ACCESS_MASK access, PVOID* token) {
  return ObReferenceObjectByHandle(handle, access, TokenObjectType(), UserMode, token, nullptr);
}

// A handle of a new token with `facts`.
NTSTATUS InsertNewToken(const TokenFacts& facts, ACCESS_MASK access, PHANDLE handle) {
  PVOID token = CreateToken(facts);
  NTSTATUS status = InsertHandle(token, access, UserMode, handle);
  if (!NT_SUCCESS(status)) ObfDereferenceObject(token);
  return status;
}

bool CallerActsAsSystem() { return CallerHoldsPrivilege(SE_TCB_PRIVILEGE); }

}  // namespace

extern "C" {

NTSTATUS NTAPI NtOpenProcessToken(HANDLE ProcessHandle, ACCESS_MASK DesiredAccess, PHANDLE TokenHandle) {
  if (TokenHandle == nullptr) return STATUS_ACCESS_VIOLATION;
  PEPROCESS process = nullptr;
  if (ProcessHandle == NtCurrentProcess()) {
    process = CurrentUserProcess();
    ObfReferenceObject(process);
  } else {
    PVOID object = nullptr;
    NTSTATUS status = ObReferenceObjectByHandle(ProcessHandle, PROCESS_QUERY_LIMITED_INFORMATION, *PsProcessType,
                                                UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) return status;
    process = static_cast<PEPROCESS>(object);
  }
  PVOID token = PrimaryTokenOf(process);
  ObfReferenceObject(token);
  ObfDereferenceObject(process);
  NTSTATUS status = InsertHandle(token, DesiredAccess, UserMode, TokenHandle);
  if (!NT_SUCCESS(status)) ObfDereferenceObject(token);
  return status;
}

NTSTATUS NTAPI NtQueryInformationToken(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                       PVOID TokenInformation, ULONG TokenInformationLength, PULONG ReturnLength) {
  PVOID token = nullptr;
  NTSTATUS status = ReferenceToken(TokenHandle, TOKEN_QUERY, &token);
  if (!NT_SUCCESS(status)) return status;
  TokenFacts facts = FactsOfToken(token);
  ObfDereferenceObject(token);
  ULONG needed = 0;
  PVOID buffer = TokenInformation;
  ULONG length = TokenInformationLength;
  switch (TokenInformationClass) {
    case TokenUser:
      status = WriteSidRecord(UserSidOf(facts), 0, buffer, length, &needed);
      break;
    case TokenIntegrityLevel:
      status = WriteSidRecord(IntegritySidOf(facts), SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED, buffer, length,
                              &needed);
      break;
    case TokenSessionId:
      status = WriteDword(facts.sessionId, buffer, length, &needed);
      break;
    case TokenElevation:
      status = WriteDword(TokenIsAdministrators(facts) ? 1 : 0, buffer, length, &needed);
      break;
    case TokenElevationType:
      status = WriteDword(ElevationTypeOf(facts), buffer, length, &needed);
      break;
    case TokenType:
      status = WriteDword(facts.type, buffer, length, &needed);
      break;
    default:
      return STATUS_INVALID_INFO_CLASS;
  }
  if (ReturnLength != nullptr) *ReturnLength = needed;
  return status;
}

NTSTATUS NTAPI NtDuplicateToken(HANDLE ExistingTokenHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES, BOOLEAN,
                                TOKEN_TYPE TokenType, PHANDLE NewTokenHandle) {
  if (NewTokenHandle == nullptr) return STATUS_ACCESS_VIOLATION;
  if (TokenType != TokenPrimary && TokenType != TokenImpersonation) return STATUS_INVALID_PARAMETER;
  PVOID token = nullptr;
  NTSTATUS status = ReferenceToken(ExistingTokenHandle, TOKEN_DUPLICATE, &token);
  if (!NT_SUCCESS(status)) return status;
  TokenFacts facts = FactsOfToken(token);
  ObfDereferenceObject(token);
  facts.type = TokenType;
  return InsertNewToken(facts, DesiredAccess, NewTokenHandle);
}

NTSTATUS NTAPI NtOpenSessionUserToken(ULONG SessionId, PHANDLE TokenHandle) {
  if (TokenHandle == nullptr) return STATUS_ACCESS_VIOLATION;
  if (SessionOf(CurrentUserProcess()) != 0 || !CallerActsAsSystem()) return STATUS_PRIVILEGE_NOT_HELD;
  if (SessionId != kConsoleSession) return STATUS_NO_TOKEN;
  return InsertNewToken(ComputerUserFacts(SessionId, false), TOKEN_ALL_ACCESS, TokenHandle);
}

NTSTATUS NTAPI NtOpenSystemToken(PHANDLE TokenHandle) {
  if (TokenHandle == nullptr) return STATUS_ACCESS_VIOLATION;
  if (CurrentUserProcess() != ComputerUserProcess() && !CallerActsAsSystem()) return STATUS_PRIVILEGE_NOT_HELD;
  return InsertNewToken(SystemFacts(), TOKEN_ALL_ACCESS, TokenHandle);
}

}  // extern "C"
