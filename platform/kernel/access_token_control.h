// The platform's own controls beside the Windows interface of access_token.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>

#include "access_token.h"
#include "user_process.h"

namespace platform::kernel {

// The computer's user: an administrator (the default) or a standard user, and the name the
// computer's identity gives it. The computer's own user process follows both; tokens made for the
// user take them as they are then.
void SetProcessUserIsAdministrator(bool administrator);
void SetComputerUserName(const std::u16string& name);

// What a token says.
struct TokenFacts {
  bool system = false;         // the system's own (session 0 services), not the computer's user's
  std::u16string userName;     // "SYSTEM" for the system's
  ULONG sessionId = 1;
  bool administrator = false;  // whether the user is an administrator (elevated or not)
  bool elevated = false;       // whether the token carries the administrator's rights
  ULONG integrityLevel = SECURITY_MANDATORY_MEDIUM_RID;
  TOKEN_TYPE type = TokenPrimary;
};

// The computer's user's token facts for `sessionId`: elevated (high integrity) when `elevated`
// and the user is an administrator, else unelevated (medium).
TokenFacts ComputerUserFacts(ULONG sessionId, bool elevated);
// The system's token facts: session 0, elevated, system integrity, every privilege.
TokenFacts SystemFacts();

// A new token object with a reference for the caller.
PVOID CreateToken(const TokenFacts& facts);
// The token of the computer's own user process: it follows the computer's user (administrator
// and elevated, or a standard user), in session 1.
PVOID CreateComputerUserToken();
TokenFacts FactsOfToken(PVOID token);

// Whether a token with these facts holds the privilege; whether it counts as an administrator's
// (an elevated administrator's or the system's).
bool TokenHoldsPrivilege(const TokenFacts& facts, ULONG privilege);
bool TokenIsAdministrators(const TokenFacts& facts);

// The token a program started by a creator with `creator` runs with, given the execution level
// its manifest asks for: its creator's (asInvoker); elevated when it asks for administrator
// rights and its user is an administrator. A standard user's program that requires them does not
// start: STATUS_ELEVATION_REQUIRED.
enum class ExecutionLevel { AsInvoker, HighestAvailable, RequireAdministrator };
NTSTATUS ProgramTokenFacts(const TokenFacts& creator, ExecutionLevel level, TokenFacts* program);

// The calling thread acts with a token of its own for the scope's life; scopes nest.
class ScopedThreadToken {
 public:
  explicit ScopedThreadToken(bool administrator);
  ~ScopedThreadToken();
  ScopedThreadToken(const ScopedThreadToken&) = delete;
  ScopedThreadToken& operator=(const ScopedThreadToken&) = delete;

 private:
  int previous_;
};

// Whether the calling thread's token (its own while it has one, else its process's primary
// token: a kernel thread serving a program's thread uses that program's) is an administrator's.
bool CallerIsAdministrator();
// Whether that token holds the privilege.
bool CallerHoldsPrivilege(ULONG privilege);

// The integrity level of the process's primary token (SECURITY_MANDATORY_*_RID): what decides
// whether one process's messages reach another's windows.
ULONG IntegrityLevelOf(PEPROCESS process);

// The check ObReferenceObjectByHandle makes for a UserMode caller: the handle's granted access
// must include every right asked for. Generic rights and MAXIMUM_ALLOWED in the granted access
// are read through the type's generic mapping (events: read = READ_CONTROL | EVENT_QUERY_STATE,
// write = READ_CONTROL | EVENT_MODIFY_STATE, execute = READ_CONTROL | SYNCHRONIZE, all =
// EVENT_ALL_ACCESS); for the other types they grant every right.
bool GrantedAccessIncludes(POBJECT_TYPE type, ACCESS_MASK granted, ACCESS_MASK desired);

}  // namespace platform::kernel
