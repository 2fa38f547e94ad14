// Caller identity: whose request the kernel is serving.
//
// The user-mode process has a primary token, and a thread may carry a token of its own while it
// acts for someone else (impersonation); the thread's token counts while it is set. A token here
// carries what the system asks of it: whether its user is an administrator (a member of
// BUILTIN\Administrators, holding the privileges an elevated administrator holds, such as
// SeLoadDriverPrivilege) or a standard user (who holds only SeShutdownPrivilege,
// SeChangeNotifyPrivilege, SeUndockPrivilege, SeIncreaseWorkingSetPrivilege and
// SeTimeZonePrivilege). Privileges a token holds count as enabled. The computer's settings say
// whether its user is an administrator; tests change it.
//
// Requests carry the mode they come from: IRPs built for the system calls (Nt*) have RequestorMode
// UserMode, those a driver builds or sends through the Zw* calls KernelMode. Kernel mode is
// trusted: a privilege check for a KernelMode caller always passes.
#pragma once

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

extern "C" {
// TRUE for a KernelMode caller; for UserMode whether the caller's token holds the privilege.
BOOLEAN SeSinglePrivilegeCheck(LUID PrivilegeValue, KPROCESSOR_MODE PreviousMode);
}
