// The platform's own controls beside the Windows interface of access_token.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "access_token.h"

namespace platform::kernel {

// The process's user: an administrator (the default) or a standard user.
void SetProcessUserIsAdministrator(bool administrator);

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

// Whether the calling thread's token (its own while it has one, else the process's) is an
// administrator's.
bool CallerIsAdministrator();
// Whether that token holds the privilege.
bool CallerHoldsPrivilege(ULONG privilege);

// The check ObReferenceObjectByHandle makes for a UserMode caller: the handle's granted access
// must include every right asked for. Generic rights and MAXIMUM_ALLOWED in the granted access
// are read through the type's generic mapping (events: read = READ_CONTROL | EVENT_QUERY_STATE,
// write = READ_CONTROL | EVENT_MODIFY_STATE, execute = READ_CONTROL | SYNCHRONIZE, all =
// EVENT_ALL_ACCESS); for the other types they grant every right.
bool GrantedAccessIncludes(POBJECT_TYPE type, ACCESS_MASK granted, ACCESS_MASK desired);

}  // namespace platform::kernel
