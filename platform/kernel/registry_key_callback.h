// Registry callbacks: drivers register a routine that the registry services are to call around
// their operations. Only registration is offered so far: the registrations are kept, each under
// its own cookie, and no registry service calls them yet (they arrive with the drivers that need
// them; each service of registry_key.cpp has one routine where the calls will go).
#pragma once

#include "kernel_types.h"

typedef NTSTATUS NTAPI EX_CALLBACK_FUNCTION(PVOID CallbackContext, PVOID Argument1, PVOID Argument2);
typedef EX_CALLBACK_FUNCTION* PEX_CALLBACK_FUNCTION;

extern "C" {
// Cookie receives a value unique to this registration. STATUS_INVALID_PARAMETER without a
// function or a cookie. PASSIVE_LEVEL only.
NTSTATUS NTAPI CmRegisterCallback(PEX_CALLBACK_FUNCTION Function, PVOID Context, PLARGE_INTEGER Cookie);
// STATUS_INVALID_PARAMETER for a cookie that is not registered (never, or unregistered already).
NTSTATUS NTAPI CmUnRegisterCallback(LARGE_INTEGER Cookie);
}
