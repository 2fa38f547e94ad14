// Caller identity: whose request the kernel is serving.
//
// Every process has a primary token, a kernel object (type "Token") that says whose the process is:
// its user (the computer's user, or the system for session 0's services), its session, whether
// the user is an administrator and whether the token is elevated (an administrator's programs run
// unelevated, with a standard user's rights, unless they asked for more), and its integrity level
// (medium for unelevated tokens, high for elevated ones, system for the system's). A program
// inherits its creator's token unless it is started with another one (CreateProcessAsUserW).
//
// A thread may carry a token of its own while it acts for someone else (impersonation); the
// thread's token counts while it is set, else its process's. What a token's rights come to: an
// elevated administrator's token is a member of BUILTIN\Administrators and holds the privileges an
// elevated administrator holds, such as SeLoadDriverPrivilege; any other user's holds only
// SeShutdownPrivilege, SeChangeNotifyPrivilege, SeUndockPrivilege, SeIncreaseWorkingSetPrivilege
// and SeTimeZonePrivilege; the system's holds an administrator's and SeTcbPrivilege and
// SeAssignPrimaryTokenPrivilege. Privileges a token holds count as enabled. The computer's
// settings say whether its user is an administrator; tests change it.
//
// Requests carry the mode they come from: IRPs built for the system calls (Nt*) have RequestorMode
// UserMode, those a driver builds or sends through the Zw* calls KernelMode. Kernel mode is
// trusted: a privilege check for a KernelMode caller always passes.
#pragma once

#include "../base/access_mask.h"
#include "kernel_types.h"
#include "object_manager.h"

// Privilege values (the low part of the privilege's LUID).
#define SE_INCREASE_QUOTA_PRIVILEGE 5
#define SE_TCB_PRIVILEGE 7
#define SE_SECURITY_PRIVILEGE 8
#define SE_TAKE_OWNERSHIP_PRIVILEGE 9
#define SE_LOAD_DRIVER_PRIVILEGE 10
#define SE_SYSTEM_PROFILE_PRIVILEGE 11
#define SE_SYSTEMTIME_PRIVILEGE 12
#define SE_PROF_SINGLE_PROCESS_PRIVILEGE 13
#define SE_INC_BASE_PRIORITY_PRIVILEGE 14
#define SE_CREATE_PAGEFILE_PRIVILEGE 15
#define SE_BACKUP_PRIVILEGE 17
#define SE_RESTORE_PRIVILEGE 18
#define SE_SHUTDOWN_PRIVILEGE 19
#define SE_DEBUG_PRIVILEGE 20
#define SE_SYSTEM_ENVIRONMENT_PRIVILEGE 22
#define SE_CHANGE_NOTIFY_PRIVILEGE 23
#define SE_REMOTE_SHUTDOWN_PRIVILEGE 24
#define SE_UNDOCK_PRIVILEGE 25
#define SE_MANAGE_VOLUME_PRIVILEGE 28
#define SE_IMPERSONATE_PRIVILEGE 29
#define SE_CREATE_GLOBAL_PRIVILEGE 30
#define SE_INC_WORKING_SET_PRIVILEGE 33
#define SE_TIME_ZONE_PRIVILEGE 34
#define SE_CREATE_SYMBOLIC_LINK_PRIVILEGE 35
#define SE_ASSIGNPRIMARYTOKEN_PRIVILEGE 3

// Access rights of tokens.
#define TOKEN_ASSIGN_PRIMARY 0x0001u
#define TOKEN_DUPLICATE 0x0002u
#define TOKEN_IMPERSONATE 0x0004u
#define TOKEN_QUERY 0x0008u
#define TOKEN_QUERY_SOURCE 0x0010u
#define TOKEN_ADJUST_PRIVILEGES 0x0020u
#define TOKEN_ADJUST_GROUPS 0x0040u
#define TOKEN_ADJUST_DEFAULT 0x0080u
#define TOKEN_ADJUST_SESSIONID 0x0100u
#define TOKEN_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | 0x01FFu)

// Security identifiers: a revision, an authority and up to 15 sub-authorities.
typedef struct _SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15

typedef struct _SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[SID_MAX_SUB_AUTHORITIES];
} SID;
typedef PVOID PSID;

// The SID's length in bytes for `count` sub-authorities.
constexpr ULONG SidLengthFor(ULONG count) { return 8 + 4 * count; }

#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_MANDATORY_LABEL_AUTHORITY {{0, 0, 0, 0, 0, 16}}
#define SECURITY_LOCAL_SYSTEM_RID 18
#define SECURITY_BUILTIN_DOMAIN_RID 32
#define SECURITY_NT_NON_UNIQUE 21
#define DOMAIN_ALIAS_RID_ADMINS 544
#define DOMAIN_ALIAS_RID_USERS 545

// Integrity levels: the RID of the token's mandatory label.
#define SECURITY_MANDATORY_UNTRUSTED_RID 0x0000u
#define SECURITY_MANDATORY_LOW_RID 0x1000u
#define SECURITY_MANDATORY_MEDIUM_RID 0x2000u
#define SECURITY_MANDATORY_HIGH_RID 0x3000u
#define SECURITY_MANDATORY_SYSTEM_RID 0x4000u

#define SE_GROUP_INTEGRITY 0x00000020u

typedef struct _SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
} SID_AND_ATTRIBUTES, *PSID_AND_ATTRIBUTES;

typedef enum _TOKEN_INFORMATION_CLASS {
  TokenUser = 1,
  TokenType = 8,
  TokenSessionId = 12,
  TokenElevationType = 18,
  TokenElevation = 20,
  TokenIntegrityLevel = 25,
} TOKEN_INFORMATION_CLASS;

typedef enum _TOKEN_TYPE { TokenPrimary = 1, TokenImpersonation = 2 } TOKEN_TYPE;

typedef enum _TOKEN_ELEVATION_TYPE {
  TokenElevationTypeDefault = 1,  // no split: a standard user's, or the system's
  TokenElevationTypeFull = 2,     // an administrator's elevated token
  TokenElevationTypeLimited = 3,  // an administrator's unelevated token
} TOKEN_ELEVATION_TYPE;

typedef enum _SECURITY_IMPERSONATION_LEVEL {
  SecurityAnonymous,
  SecurityIdentification,
  SecurityImpersonation,
  SecurityDelegation
} SECURITY_IMPERSONATION_LEVEL;

typedef struct _TOKEN_USER {
  SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

typedef struct _TOKEN_ELEVATION {
  DWORD TokenIsElevated;
} TOKEN_ELEVATION, *PTOKEN_ELEVATION;

typedef struct _TOKEN_MANDATORY_LABEL {
  SID_AND_ATTRIBUTES Label;
} TOKEN_MANDATORY_LABEL, *PTOKEN_MANDATORY_LABEL;

#ifdef _WIN64
static_assert(sizeof(SID_AND_ATTRIBUTES) == 16 && sizeof(TOKEN_USER) == 16 && sizeof(TOKEN_MANDATORY_LABEL) == 16);
#endif

extern "C" {
// TRUE for a KernelMode caller; for UserMode whether the caller's token holds the privilege.
BOOLEAN NTAPI SeSinglePrivilegeCheck(LUID PrivilegeValue, KPROCESSOR_MODE PreviousMode);
}
