#include "access_token_control.h"

#include <algorithm>
#include <atomic>

#include "../base/access_mask.h"

namespace platform::kernel {
namespace {

constexpr int kNoThreadToken = -1;

std::atomic<bool> processUserIsAdministrator{true};
// kNoThreadToken, or 0/1 for a standard user's or an administrator's token.
thread_local int threadToken = kNoThreadToken;

constexpr ULONG kStandardUserPrivileges[] = {SE_SHUTDOWN_PRIVILEGE, SE_CHANGE_NOTIFY_PRIVILEGE, SE_UNDOCK_PRIVILEGE,
                                             SE_INC_WORKING_SET_PRIVILEGE, SE_TIME_ZONE_PRIVILEGE};

constexpr ULONG kAdministratorPrivileges[] = {
    SE_INCREASE_QUOTA_PRIVILEGE,     SE_SECURITY_PRIVILEGE,          SE_TAKE_OWNERSHIP_PRIVILEGE,
    SE_LOAD_DRIVER_PRIVILEGE,        SE_SYSTEM_PROFILE_PRIVILEGE,    SE_SYSTEMTIME_PRIVILEGE,
    SE_PROF_SINGLE_PROCESS_PRIVILEGE, SE_INC_BASE_PRIORITY_PRIVILEGE, SE_CREATE_PAGEFILE_PRIVILEGE,
    SE_BACKUP_PRIVILEGE,             SE_RESTORE_PRIVILEGE,           SE_SHUTDOWN_PRIVILEGE,
    SE_DEBUG_PRIVILEGE,              SE_SYSTEM_ENVIRONMENT_PRIVILEGE, SE_CHANGE_NOTIFY_PRIVILEGE,
    SE_REMOTE_SHUTDOWN_PRIVILEGE,    SE_UNDOCK_PRIVILEGE,            SE_MANAGE_VOLUME_PRIVILEGE,
    SE_IMPERSONATE_PRIVILEGE,        SE_CREATE_GLOBAL_PRIVILEGE,     SE_INC_WORKING_SET_PRIVILEGE,
    SE_TIME_ZONE_PRIVILEGE,          SE_CREATE_SYMBOLIC_LINK_PRIVILEGE};

template <size_t N>
bool Holds(const ULONG (&privileges)[N], ULONG privilege) {
  return std::find(std::begin(privileges), std::end(privileges), privilege) != std::end(privileges);
}

}  // namespace

void SetProcessUserIsAdministrator(bool administrator) { processUserIsAdministrator = administrator; }

ScopedThreadToken::ScopedThreadToken(bool administrator) : previous_(threadToken) { threadToken = administrator ? 1 : 0; }
ScopedThreadToken::~ScopedThreadToken() { threadToken = previous_; }

bool CallerIsAdministrator() {
  return threadToken == kNoThreadToken ? processUserIsAdministrator.load() : threadToken == 1;
}

bool CallerHoldsPrivilege(ULONG privilege) {
  return CallerIsAdministrator() ? Holds(kAdministratorPrivileges, privilege) : Holds(kStandardUserPrivileges, privilege);
}

bool GrantedAccessIncludes(POBJECT_TYPE type, ACCESS_MASK granted, ACCESS_MASK desired) {
  constexpr ACCESS_MASK kGeneric = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED;
  if ((granted & kGeneric) != 0) {
    if (type != *ExEventObjectType) return true;
    ACCESS_MASK mapped = granted & ~kGeneric;
    if (granted & GENERIC_READ) mapped |= READ_CONTROL | EVENT_QUERY_STATE;
    if (granted & GENERIC_WRITE) mapped |= READ_CONTROL | EVENT_MODIFY_STATE;
    if (granted & GENERIC_EXECUTE) mapped |= READ_CONTROL | SYNCHRONIZE;
    if (granted & (GENERIC_ALL | MAXIMUM_ALLOWED)) mapped |= EVENT_ALL_ACCESS;
    granted = mapped;
  }
  return (granted & desired) == desired;
}

}  // namespace platform::kernel

extern "C" BOOLEAN SeSinglePrivilegeCheck(LUID PrivilegeValue, KPROCESSOR_MODE PreviousMode) {
  if (PreviousMode == KernelMode) return TRUE;
  if (PrivilegeValue.HighPart != 0) return FALSE;
  return platform::kernel::CallerHoldsPrivilege(PrivilegeValue.LowPart) ? TRUE : FALSE;
}
