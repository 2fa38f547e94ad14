// The platform's own controls beside the Windows interface of access_tokens.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "access_tokens.h"

namespace platform::win32 {

// A handle of a new token of the system in session 0, for starting a service's program
// (CreateProcessAsUserW). Only the computer's own process and callers that act as the system get
// one: null with ERROR_PRIVILEGE_NOT_HELD otherwise.
HANDLE OpenSystemToken();

}  // namespace platform::win32
