// Caller identity: the tokens of the process and its threads, privilege checks by requestor mode,
// and the access a user-mode handle grants to a driver that references it.
#include "platform/kernel/access_token_control.h"

#include <gtest/gtest.h>

#include "platform/base/access_mask.h"
#include "platform/kernel/sync_syscalls.h"
#include "platform/kernel/syscall.h"

namespace platform::kernel {
namespace {

class AccessTokenTest : public ::testing::Test {
 protected:
  void TearDown() override { SetProcessUserIsAdministrator(true); }
};

TEST_F(AccessTokenTest, PrivilegeCheckFollowsTheCallersTokenAndTrustsKernelMode) {
  enum Thread { NoToken, AdminToken, UserToken };
  struct Case {
    bool processAdmin;
    Thread thread;
    KPROCESSOR_MODE mode;
    ULONG privilege;
    BOOLEAN expected;
  } cases[] = {
      {true, NoToken, UserMode, SE_LOAD_DRIVER_PRIVILEGE, TRUE},
      {false, NoToken, UserMode, SE_LOAD_DRIVER_PRIVILEGE, FALSE},
      {false, NoToken, UserMode, SE_CHANGE_NOTIFY_PRIVILEGE, TRUE},  // everyone holds it
      {false, NoToken, KernelMode, SE_LOAD_DRIVER_PRIVILEGE, TRUE},
      {true, UserToken, UserMode, SE_LOAD_DRIVER_PRIVILEGE, FALSE},  // the thread's token counts
      {false, AdminToken, UserMode, SE_DEBUG_PRIVILEGE, TRUE},
      {true, NoToken, UserMode, SE_TCB_PRIVILEGE, FALSE},  // not even an administrator acts as the system
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "privilege " << c.privilege << " thread " << c.thread);
    SetProcessUserIsAdministrator(c.processAdmin);
    auto check = [&] { return SeSinglePrivilegeCheck(LUID{c.privilege, 0}, c.mode); };
    if (c.thread == NoToken) {
      EXPECT_EQ(check(), c.expected);
      EXPECT_EQ(CallerIsAdministrator(), c.processAdmin);
    } else {
      ScopedThreadToken token(c.thread == AdminToken);
      EXPECT_EQ(check(), c.expected);
      EXPECT_EQ(CallerIsAdministrator(), c.thread == AdminToken);
    }
  }
}

TEST_F(AccessTokenTest, UserModeReferenceNeedsTheRightsTheHandleGranted) {
  struct Case {
    ACCESS_MASK granted;
    ACCESS_MASK desired;
    KPROCESSOR_MODE mode;
    NTSTATUS expected;
  } cases[] = {
      {EVENT_ALL_ACCESS, EVENT_MODIFY_STATE | SYNCHRONIZE, UserMode, STATUS_SUCCESS},
      {SYNCHRONIZE, EVENT_MODIFY_STATE | SYNCHRONIZE, UserMode, STATUS_ACCESS_DENIED},
      {GENERIC_WRITE | SYNCHRONIZE, EVENT_MODIFY_STATE | SYNCHRONIZE, UserMode, STATUS_SUCCESS},
      {GENERIC_READ, EVENT_MODIFY_STATE, UserMode, STATUS_ACCESS_DENIED},
      {MAXIMUM_ALLOWED, EVENT_MODIFY_STATE | SYNCHRONIZE, UserMode, STATUS_SUCCESS},
      {SYNCHRONIZE, EVENT_MODIFY_STATE, KernelMode, STATUS_SUCCESS},  // kernel mode is not checked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.granted << " for " << c.desired);
    HANDLE handle = nullptr;
    ASSERT_EQ(NtCreateEvent(&handle, c.granted, nullptr, NotificationEvent, FALSE), STATUS_SUCCESS);
    PVOID event = nullptr;
    EXPECT_EQ(ObReferenceObjectByHandle(handle, c.desired, *ExEventObjectType, c.mode, &event, nullptr), c.expected);
    if (event != nullptr) ObfDereferenceObject(event);
    EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
  }
}

}  // namespace
}  // namespace platform::kernel
