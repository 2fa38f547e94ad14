// The system calls of access tokens (access_token.h): opening a process's token, asking what it
// says, duplicating it, and the two ways to a token of another identity: the user's token of a
// session (for the system's services, which start programs in the user's session) and the
// system's token (which the computer's own process hands to the programs it starts as services).
#pragma once

#include "access_token.h"
#include "kernel_types.h"

// The computer's user's SID: S-1-5-21-kComputerSidA-kComputerSidB-kComputerSidC-1001 (the first
// account a Windows installation makes); the system's is S-1-5-18.
constexpr DWORD kComputerSidA = 0x1B0D2E11u;
constexpr DWORD kComputerSidB = 0x2A5C3F70u;
constexpr DWORD kComputerSidC = 0x0C41A9D3u;
constexpr DWORD kComputerUserRid = 1001;

#define SE_GROUP_INTEGRITY_ENABLED 0x00000040u

extern "C" {
// A handle of the process's primary token (ProcessHandle may be NtCurrentProcess()).
NTSTATUS NTAPI NtOpenProcessToken(HANDLE ProcessHandle, ACCESS_MASK DesiredAccess, PHANDLE TokenHandle);
// TokenUser and TokenIntegrityLevel write their record and the SID it points to, right behind it,
// into the caller's buffer; TokenSessionId, TokenElevation, TokenElevationType and TokenType a
// DWORD. A buffer too small is STATUS_BUFFER_TOO_SMALL with ReturnLength the length needed.
NTSTATUS NTAPI NtQueryInformationToken(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                       PVOID TokenInformation, ULONG TokenInformationLength, PULONG ReturnLength);
// A new token saying what the existing one says, of TokenType.
NTSTATUS NTAPI NtDuplicateToken(HANDLE ExistingTokenHandle, ACCESS_MASK DesiredAccess,
                                POBJECT_ATTRIBUTES ObjectAttributes, BOOLEAN EffectiveOnly, TOKEN_TYPE TokenType,
                                PHANDLE NewTokenHandle);
// The primary token of the user of session SessionId (unelevated: the user's programs run so
// unless they ask for more). Only the system's services (session 0, SE_TCB_PRIVILEGE) may:
// STATUS_PRIVILEGE_NOT_HELD otherwise. STATUS_NO_TOKEN for a session without a user (only the
// console session, 1, has one).
NTSTATUS NTAPI NtOpenSessionUserToken(ULONG SessionId, PHANDLE TokenHandle);
// A new primary token of the system in session 0, for the programs of services. Only for the
// computer's own process and for callers that act as the system (SE_TCB_PRIVILEGE):
// STATUS_PRIVILEGE_NOT_HELD otherwise.
NTSTATUS NTAPI NtOpenSystemToken(PHANDLE TokenHandle);
}
