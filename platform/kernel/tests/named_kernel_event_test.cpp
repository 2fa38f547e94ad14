// Named events shared by drivers and programs: one object whichever side names it first.
#include "platform/kernel/named_kernel_event.h"

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/kernel_handles_control.h"
#include "platform/kernel/sync_syscalls.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"

namespace {

using platform::kernel::ReferenceHandle;

UNICODE_STRING Name(const char16_t* text) {
  USHORT bytes = static_cast<USHORT>(std::char_traits<char16_t>::length(text) * sizeof(WCHAR));
  return UNICODE_STRING{bytes, bytes, const_cast<WCHAR*>(text)};
}

bool UserSeesSignalled(HANDLE userEvent) { return WaitForSingleObject(userEvent, 0) == WAIT_OBJECT_0; }

TEST(NamedKernelEventTest, DriverEventIsCreatedSignalledAndSeenByUserModeUnderItsGlobalName) {
  struct Case {
    PKEVENT(NTAPI* create)(PUNICODE_STRING, PHANDLE);
    bool resetsOnWait;
  } cases[] = {{IoCreateNotificationEvent, false}, {IoCreateSynchronizationEvent, true}};
  for (const Case& c : cases) {
    UNICODE_STRING name = Name(u"\\BaseNamedObjects\\TdDriverEvent");
    HANDLE kernelHandle = nullptr;
    PKEVENT event = c.create(&name, &kernelHandle);
    ASSERT_NE(event, nullptr);
    EXPECT_LT(reinterpret_cast<LONG_PTR>(kernelHandle), 0) << "a kernel handle";
    EXPECT_EQ(KeReadStateEvent(event), 1);

    HANDLE user = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, u"Global\\TdDriverEvent");
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(UserSeesSignalled(user));
    EXPECT_EQ(UserSeesSignalled(user), !c.resetsOnWait);
    KeClearEvent(event);
    EXPECT_FALSE(UserSeesSignalled(user));
    KeSetEvent(event, IO_NO_INCREMENT, FALSE);
    EXPECT_TRUE(UserSeesSignalled(user));
    ASSERT_TRUE(ResetEvent(user));  // and user mode's changes reach the driver's pointer
    EXPECT_EQ(KeReadStateEvent(event), 0);

    EXPECT_TRUE(CloseHandle(user));
    EXPECT_EQ(ZwClose(kernelHandle), STATUS_SUCCESS);
  }
}

TEST(NamedKernelEventTest, DriverOpensTheEventAProgramCreatedAndKeepsItsState) {
  HANDLE user = CreateEventW(nullptr, TRUE, FALSE, u"TdProgramEvent");
  ASSERT_NE(user, nullptr);
  UNICODE_STRING name = Name(u"\\BaseNamedObjects\\TdProgramEvent");
  HANDLE kernelHandle = nullptr;
  PKEVENT event = IoCreateSynchronizationEvent(&name, &kernelHandle);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(KeReadStateEvent(event), 0) << "an opened event is not signalled by the open";
  ASSERT_TRUE(SetEvent(user));
  EXPECT_EQ(KeReadStateEvent(event), 1);
  EXPECT_EQ(ZwClose(kernelHandle), STATUS_SUCCESS);
  EXPECT_TRUE(CloseHandle(user));
}

TEST(NamedKernelEventTest, NameHeldByAnotherTypeGivesNoEvent) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"TdNotAnEvent");
  ASSERT_NE(mutex, nullptr);
  UNICODE_STRING name = Name(u"\\BaseNamedObjects\\TdNotAnEvent");
  HANDLE kernelHandle = nullptr;
  EXPECT_EQ(IoCreateNotificationEvent(&name, &kernelHandle), nullptr);
  EXPECT_EQ(kernelHandle, nullptr);
  EXPECT_TRUE(CloseHandle(mutex));
}

TEST(NamedKernelEventTest, ZwCreateEventGivesKernelHandlesAndOpensAnExistingNameWithOpenIf) {
  UNICODE_STRING name = Name(u"\\BaseNamedObjects\\TdZwEvent");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE | OBJ_OPENIF, nullptr, nullptr);
  HANDLE first = nullptr, second = nullptr;
  ASSERT_EQ(ZwCreateEvent(&first, EVENT_ALL_ACCESS, &attributes, NotificationEvent, FALSE), STATUS_SUCCESS);
  ASSERT_EQ(ZwCreateEvent(&second, EVENT_ALL_ACCESS, &attributes, SynchronizationEvent, TRUE), STATUS_OBJECT_NAME_EXISTS);
  PVOID a = nullptr, b = nullptr;
  ASSERT_EQ(ReferenceHandle(first, KernelMode, &a, nullptr), STATUS_SUCCESS);
  ASSERT_EQ(ReferenceHandle(second, KernelMode, &b, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(a, b);
  EXPECT_EQ(KeReadStateEvent(static_cast<PKEVENT>(a)), 0) << "the open keeps the first creator's state";
  PVOID fromUser = nullptr;
  EXPECT_EQ(ReferenceHandle(first, UserMode, &fromUser, nullptr), STATUS_INVALID_HANDLE) << "user mode cannot use it";
  ObfDereferenceObject(a);
  ObfDereferenceObject(b);
  EXPECT_EQ(ZwClose(first), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(second), STATUS_SUCCESS);
}

}  // namespace
