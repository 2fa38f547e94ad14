// Access tokens and SIDs: a process's token (OpenProcessToken) and what it says
// (GetTokenInformation), duplicates of it, whether it is a member of a group
// (CheckTokenMembership), and SIDs: building and comparing them and the names of the accounts
// they stand for. Token handles close with CloseHandle. The structures and classes are those of
// platform/kernel/access_token.h.
#pragma once

#include "../../base/windows_types.h"
#include "../../kernel/access_token.h"

typedef enum _SID_NAME_USE {
  SidTypeUser = 1,
  SidTypeGroup,
  SidTypeDomain,
  SidTypeAlias,
  SidTypeWellKnownGroup,
} SID_NAME_USE, *PSID_NAME_USE;

#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_WORLD_RID 0
#define SECURITY_INTERACTIVE_RID 4
#define SECURITY_AUTHENTICATED_USER_RID 11

extern "C" {
BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
// TokenUser, TokenIntegrityLevel (a record and its SID, in the buffer), TokenSessionId,
// TokenElevation, TokenElevationType, TokenType. ERROR_INSUFFICIENT_BUFFER with *ReturnLength
// the length needed when the buffer is too small.
BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass, LPVOID TokenInformation,
                         DWORD TokenInformationLength, PDWORD ReturnLength);
// An impersonation token of the level saying what the existing token says.
BOOL WINAPI DuplicateToken(HANDLE ExistingTokenHandle, SECURITY_IMPERSONATION_LEVEL ImpersonationLevel,
                    PHANDLE DuplicateTokenHandle);
BOOL WINAPI DuplicateTokenEx(HANDLE hExistingToken, DWORD dwDesiredAccess, LPSECURITY_ATTRIBUTES lpTokenAttributes,
                      SECURITY_IMPERSONATION_LEVEL ImpersonationLevel, TOKEN_TYPE TokenType, PHANDLE phNewToken);
// Whether the token's groups hold the SID: the Administrators group only for an elevated token
// (an administrator's unelevated token has it for deny only, as under UAC), Everyone, Users,
// Authenticated Users and Interactive for every user's token, and the token's own user. A null
// TokenHandle checks the caller's own token; any other must be an impersonation token
// (DuplicateToken): ERROR_NO_IMPERSONATION_TOKEN otherwise.
BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember);

// A SID of up to 8 sub-authorities, freed with FreeSid.
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                              DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2, DWORD nSubAuthority3,
                              DWORD nSubAuthority4, DWORD nSubAuthority5, DWORD nSubAuthority6, DWORD nSubAuthority7,
                              PSID* pSid);
PVOID WINAPI FreeSid(PSID pSid);
BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2);
BOOL WINAPI IsValidSid(PSID pSid);
DWORD WINAPI GetLengthSid(PSID pSid);
PDWORD WINAPI GetSidSubAuthority(PSID pSid, DWORD nSubAuthority);
PUCHAR WINAPI GetSidSubAuthorityCount(PSID pSid);
// The account of the SID on this computer (lpSystemName null): the computer's user (its domain the
// computer's name), SYSTEM and Administrators. ERROR_NONE_MAPPED for another SID;
// ERROR_INSUFFICIENT_BUFFER with the lengths needed (with their NULs) when a buffer is too small.
BOOL WINAPI LookupAccountSidW(LPCWSTR lpSystemName, PSID Sid, LPWSTR Name, LPDWORD cchName, LPWSTR ReferencedDomainName,
                       LPDWORD cchReferencedDomainName, PSID_NAME_USE peUse);
}
