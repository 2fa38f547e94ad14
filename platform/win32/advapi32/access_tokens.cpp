#include "access_tokens_control.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../base/winerror.h"
#include "../../kernel/process_syscalls.h"
#include "../../kernel/syscall.h"
#include "../../kernel/token_syscalls.h"
#include "../kernel32/kernel_object_handle.h"
#include "../kernel32/last_error.h"
#include "../kernel32/status_mapping.h"
#include "../kernel32/synchronization.h"
#include "../kernel32/system_information_control.h"

using platform::win32::KernelObjectHandle;
using platform::win32::SucceededOrSetLastError;

namespace {

const SID* AsSid(PSID sid) { return static_cast<const SID*>(sid); }

bool SidHas(PSID sid, SID_IDENTIFIER_AUTHORITY authority, std::initializer_list<DWORD> subAuthorities) {
  const SID* s = AsSid(sid);
  if (std::memcmp(&s->IdentifierAuthority, &authority, sizeof authority) != 0) return false;
  if (s->SubAuthorityCount != subAuthorities.size()) return false;
  size_t i = 0;
  for (DWORD value : subAuthorities)
    if (s->SubAuthority[i++] != value) return false;
  return true;
}

bool IsAdministratorsSid(PSID sid) {
  return SidHas(sid, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
}
bool IsSystemSid(PSID sid) { return SidHas(sid, SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}); }
bool IsComputerUserSid(PSID sid) {
  return SidHas(sid, SECURITY_NT_AUTHORITY,
                {SECURITY_NT_NON_UNIQUE, kComputerSidA, kComputerSidB, kComputerSidC, kComputerUserRid});
}

// The groups every user's token holds.
bool IsEveryUsersGroup(PSID sid) {
  return SidHas(sid, SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}) ||
         SidHas(sid, SECURITY_NT_AUTHORITY, {SECURITY_AUTHENTICATED_USER_RID}) ||
         SidHas(sid, SECURITY_NT_AUTHORITY, {SECURITY_INTERACTIVE_RID}) ||
         SidHas(sid, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
}

HANDLE KernelTokenOf(HANDLE token) { return KernelObjectHandle::KernelHandleOf(token); }

bool QueryDword(HANDLE kernelToken, TOKEN_INFORMATION_CLASS infoClass, DWORD* value) {
  ULONG length = 0;
  return SucceededOrSetLastError(NtQueryInformationToken(kernelToken, infoClass, value, sizeof *value, &length));
}

// Whether the token (kernel handle) has `sid` among its groups or as its user.
bool Holds(HANDLE kernelToken, PSID sid, bool* holds) {
  alignas(8) unsigned char user[sizeof(TOKEN_USER) + sizeof(SID)];
  ULONG length = 0;
  DWORD elevated = 0;
  if (!SucceededOrSetLastError(NtQueryInformationToken(kernelToken, TokenUser, user, sizeof user, &length)) ||
      !QueryDword(kernelToken, TokenElevation, &elevated))
    return false;
  PSID own = reinterpret_cast<PTOKEN_USER>(user)->User.Sid;
  *holds = EqualSid(own, sid) || IsEveryUsersGroup(sid) || (IsAdministratorsSid(sid) && elevated != 0);
  return true;
}

// Copies `text` with its NUL when it fits; else tells the length needed.
bool CopyName(const std::u16string& text, LPWSTR buffer, LPDWORD count) {
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  bool fits = buffer != nullptr && *count >= needed;
  if (fits) {
    std::memcpy(buffer, text.c_str(), needed * sizeof(WCHAR));
    *count = needed - 1;
  } else {
    *count = needed;
  }
  return fits;
}

HANDLE InsertToken(HANDLE kernelToken) { return KernelObjectHandle::Insert(kernelToken, "Token"); }

}  // namespace

namespace platform::win32 {

HANDLE OpenSystemToken() {
  HANDLE token = nullptr;
  if (!SucceededOrSetLastError(NtOpenSystemToken(&token))) return nullptr;
  return InsertToken(token);
}

}  // namespace platform::win32

extern "C" {

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
  if (TokenHandle == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  HANDLE process = ProcessHandle == GetCurrentProcess() ? NtCurrentProcess() : KernelObjectHandle::KernelHandleOf(ProcessHandle);
  if (process == nullptr) return FALSE;
  HANDLE token = nullptr;
  if (!SucceededOrSetLastError(NtOpenProcessToken(process, DesiredAccess, &token))) return FALSE;
  *TokenHandle = InsertToken(token);
  return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass, LPVOID TokenInformation,
                         DWORD TokenInformationLength, PDWORD ReturnLength) {
  HANDLE token = KernelTokenOf(TokenHandle);
  if (token == nullptr) return FALSE;
  if (ReturnLength == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  ULONG needed = 0;
  NTSTATUS status =
      NtQueryInformationToken(token, TokenInformationClass, TokenInformation, TokenInformationLength, &needed);
  *ReturnLength = needed;
  return SucceededOrSetLastError(status) ? TRUE : FALSE;
}

BOOL WINAPI DuplicateTokenEx(HANDLE hExistingToken, DWORD dwDesiredAccess, LPSECURITY_ATTRIBUTES,
                      SECURITY_IMPERSONATION_LEVEL, TOKEN_TYPE TokenType, PHANDLE phNewToken) {
  HANDLE existing = KernelTokenOf(hExistingToken);
  if (existing == nullptr) return FALSE;
  if (phNewToken == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // Asking for no rights gives the rights of the existing handle, as on Windows; tokens grant all.
  ACCESS_MASK access = dwDesiredAccess == 0 ? TOKEN_ALL_ACCESS : dwDesiredAccess;
  HANDLE token = nullptr;
  if (!SucceededOrSetLastError(NtDuplicateToken(existing, access, nullptr, FALSE, TokenType, &token))) return FALSE;
  *phNewToken = InsertToken(token);
  return TRUE;
}

BOOL WINAPI DuplicateToken(HANDLE ExistingTokenHandle, SECURITY_IMPERSONATION_LEVEL ImpersonationLevel,
                    PHANDLE DuplicateTokenHandle) {
  return DuplicateTokenEx(ExistingTokenHandle, TOKEN_IMPERSONATE | TOKEN_QUERY, nullptr, ImpersonationLevel,
                          TokenImpersonation, DuplicateTokenHandle);
}

BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember) {
  if (IsMember == nullptr || !IsValidSid(SidToCheck)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE token = nullptr;
  bool own = TokenHandle == nullptr;
  if (own) {
    if (!SucceededOrSetLastError(NtOpenProcessToken(NtCurrentProcess(), TOKEN_QUERY, &token))) return FALSE;
  } else {
    token = KernelTokenOf(TokenHandle);
    DWORD type = 0;
    if (token == nullptr || !QueryDword(token, TokenType, &type)) return FALSE;
    if (type != TokenImpersonation) {
      SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
      return FALSE;
    }
  }
  bool holds = false;
  bool answered = Holds(token, SidToCheck, &holds);
  if (own) NtClose(token);
  if (!answered) return FALSE;
  *IsMember = holds ? TRUE : FALSE;
  return TRUE;
}

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                              DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2, DWORD nSubAuthority3,
                              DWORD nSubAuthority4, DWORD nSubAuthority5, DWORD nSubAuthority6, DWORD nSubAuthority7,
                              PSID* pSid) {
  if (pIdentifierAuthority == nullptr || pSid == nullptr || nSubAuthorityCount > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD values[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                           nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
  auto* sid = static_cast<SID*>(std::calloc(1, SidLengthFor(nSubAuthorityCount)));
  if (sid == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  sid->Revision = SID_REVISION;
  sid->SubAuthorityCount = nSubAuthorityCount;
  sid->IdentifierAuthority = *pIdentifierAuthority;
  std::memcpy(sid->SubAuthority, values, nSubAuthorityCount * sizeof(DWORD));
  *pSid = sid;
  return TRUE;
}

PVOID WINAPI FreeSid(PSID pSid) {
  std::free(pSid);
  return nullptr;
}

BOOL WINAPI IsValidSid(PSID pSid) {
  return pSid != nullptr && AsSid(pSid)->Revision == SID_REVISION &&
                 AsSid(pSid)->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES
             ? TRUE
             : FALSE;
}

DWORD WINAPI GetLengthSid(PSID pSid) { return IsValidSid(pSid) ? SidLengthFor(AsSid(pSid)->SubAuthorityCount) : 0; }

BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
  if (!IsValidSid(pSid1) || !IsValidSid(pSid2)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD length = GetLengthSid(pSid1);
  SetLastError(ERROR_SUCCESS);
  return length == GetLengthSid(pSid2) && std::memcmp(pSid1, pSid2, length) == 0 ? TRUE : FALSE;
}

PDWORD WINAPI GetSidSubAuthority(PSID pSid, DWORD nSubAuthority) {
  SetLastError(ERROR_SUCCESS);
  return &static_cast<SID*>(pSid)->SubAuthority[nSubAuthority];
}

PUCHAR WINAPI GetSidSubAuthorityCount(PSID pSid) {
  SetLastError(ERROR_SUCCESS);
  return &static_cast<SID*>(pSid)->SubAuthorityCount;
}

BOOL WINAPI LookupAccountSidW(LPCWSTR lpSystemName, PSID Sid, LPWSTR Name, LPDWORD cchName, LPWSTR ReferencedDomainName,
                       LPDWORD cchReferencedDomainName, PSID_NAME_USE peUse) {
  if (lpSystemName != nullptr || !IsValidSid(Sid) || cchName == nullptr || cchReferencedDomainName == nullptr ||
      peUse == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  platform::win32::ComputerIdentity identity = platform::win32::CurrentComputerIdentity();
  std::u16string name, domain;
  SID_NAME_USE use;
  if (IsComputerUserSid(Sid)) {
    name = identity.userName;
    domain = identity.name;
    use = SidTypeUser;
  } else if (IsSystemSid(Sid)) {
    name = u"SYSTEM";
    domain = u"NT AUTHORITY";
    use = SidTypeWellKnownGroup;
  } else if (IsAdministratorsSid(Sid)) {
    name = u"Administrators";
    domain = u"BUILTIN";
    use = SidTypeAlias;
  } else {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  bool nameFits = CopyName(name, Name, cchName);
  bool domainFits = CopyName(domain, ReferencedDomainName, cchReferencedDomainName);
  if (!nameFits || !domainFits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *peUse = use;
  return TRUE;
}

}  // extern "C"
