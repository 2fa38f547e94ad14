#include "platform/kernel/object_manager_control.h"

#include <gtest/gtest.h>

#include "platform/base/verifier.h"
#include "platform/kernel/kernel_handles_control.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/tests/layer_driver.h"

namespace {

using platform::kernel::CreateObject;
using platform::kernel::InsertObjectName;
using platform::kernel::LookupObject;
using platform::kernel::PointerCount;
using kernel_test::Text;

PVOID NewEventObject() {
  PVOID event = CreateObject(*ExEventObjectType, sizeof(KEVENT));
  KeInitializeEvent(static_cast<PKEVENT>(event), NotificationEvent, FALSE);
  return event;
}

TEST(ObjectManagerTest, NamesAreFoundWithoutRegardToCaseAndGoWithTheLastReference) {
  PVOID event = NewEventObject();
  ASSERT_EQ(InsertObjectName(event, u"\\BaseNamedObjects\\TdTestEvent", false), STATUS_SUCCESS);
  PVOID other = NewEventObject();
  EXPECT_EQ(InsertObjectName(other, u"\\BASENAMEDOBJECTS\\tdtestevent", false), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(InsertObjectName(other, u"\\NoDirectory\\TdTestEvent", false), STATUS_OBJECT_PATH_NOT_FOUND);
  EXPECT_EQ(InsertObjectName(other, u"relative", false), STATUS_OBJECT_NAME_INVALID);
  ObDereferenceObject(other);

  UNICODE_STRING name = Text(u"\\basenamedobjects\\TDTESTEVENT");
  PVOID found = nullptr;
  ASSERT_EQ(ObReferenceObjectByName(&name, OBJ_CASE_INSENSITIVE, nullptr, 0, *ExEventObjectType, KernelMode, nullptr,
                                    &found),
            STATUS_SUCCESS);
  EXPECT_EQ(found, event);
  EXPECT_EQ(PointerCount(event), 2);
  EXPECT_EQ(ObReferenceObjectByName(&name, 0, nullptr, 0, *IoFileObjectType, KernelMode, nullptr, &found),
            STATUS_OBJECT_TYPE_MISMATCH);
  ObDereferenceObject(event);
  ObDereferenceObject(event);
  EXPECT_EQ(ObReferenceObjectByName(&name, 0, nullptr, 0, nullptr, KernelMode, nullptr, &found),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST(ObjectManagerTest, LinksAreFollowedAndALoopOfLinksEnds) {
  UNICODE_STRING a = Text(u"\\??\\LoopA");
  UNICODE_STRING b = Text(u"\\??\\LoopB");
  ASSERT_EQ(IoCreateSymbolicLink(&a, &b), STATUS_SUCCESS);
  ASSERT_EQ(IoCreateSymbolicLink(&b, &a), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateSymbolicLink(&b, &a), STATUS_OBJECT_NAME_COLLISION);
  PVOID object = nullptr;
  std::u16string rest;
  EXPECT_FALSE(NT_SUCCESS(LookupObject(u"\\DosDevices\\LoopA\\x", false, &object, &rest)));
  EXPECT_EQ(IoDeleteSymbolicLink(&a), STATUS_SUCCESS);
  EXPECT_EQ(IoDeleteSymbolicLink(&a), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(IoDeleteSymbolicLink(&b), STATUS_SUCCESS);
}

TEST(ObjectManagerTest, ANameCreatedThroughALinkGoesWhereTheLinkLeads) {
  UNICODE_STRING dos = Text(u"\\DosDevices\\ThroughLink");
  UNICODE_STRING target = Text(u"\\Device\\Null");
  ASSERT_EQ(IoCreateSymbolicLink(&dos, &target), STATUS_SUCCESS);
  PVOID object = nullptr;
  std::u16string rest;
  ASSERT_EQ(LookupObject(u"\\??\\ThroughLink", true, &object, &rest), STATUS_SUCCESS);
  ObfDereferenceObject(object);
  UNICODE_STRING same = Text(u"\\??\\ThroughLink");
  EXPECT_EQ(IoCreateSymbolicLink(&same, &target), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(IoDeleteSymbolicLink(&dos), STATUS_SUCCESS);
}

TEST(ObjectManagerTest, HandlesKeepTheirModeAndTypeAndCloseOnce) {
  HANDLE user = nullptr;
  ASSERT_EQ(NtCreateEvent(&user, 0, nullptr, NotificationEvent, TRUE), STATUS_SUCCESS);
  PVOID event = nullptr;
  EXPECT_EQ(ObReferenceObjectByHandle(user, 0, *IoFileObjectType, UserMode, &event, nullptr), STATUS_OBJECT_TYPE_MISMATCH);
  ASSERT_EQ(ObReferenceObjectByHandle(user, 0, *ExEventObjectType, UserMode, &event, nullptr), STATUS_SUCCESS);

  HANDLE kernel = nullptr;
  ASSERT_EQ(platform::kernel::InsertHandle(event, 0, KernelMode, &kernel), STATUS_SUCCESS);  // takes the reference
  EXPECT_NE(reinterpret_cast<ULONG_PTR>(kernel) >> 63, 0u);
  PVOID viaKernel = nullptr;
  EXPECT_EQ(ObReferenceObjectByHandle(kernel, 0, nullptr, UserMode, &viaKernel, nullptr), STATUS_INVALID_HANDLE);
  EXPECT_EQ(NtClose(kernel), STATUS_INVALID_HANDLE);
  EXPECT_EQ(NtWaitForSingleObject(user, FALSE, nullptr), STATUS_SUCCESS);

  EXPECT_EQ(ZwClose(kernel), STATUS_SUCCESS);
  {
    platform::ScopedVerifierCapture capture;
    EXPECT_EQ(ZwClose(kernel), STATUS_INVALID_HANDLE);
    EXPECT_TRUE(capture.Saw("which is not open"));
    int notAnObject = 0;
    ObDereferenceObject(&notAnObject);
    EXPECT_TRUE(capture.Saw("no kernel object"));
  }
  EXPECT_EQ(NtClose(user), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(user), STATUS_INVALID_HANDLE);
}

TEST(ObjectManagerTest, NamedEventOpensTheExistingOneOnlyWhenAsked) {
  UNICODE_STRING name = Text(u"\\BaseNamedObjects\\TdSharedEvent");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_OPENIF, nullptr, nullptr);
  HANDLE first = nullptr, second = nullptr, third = nullptr;
  ASSERT_EQ(NtCreateEvent(&first, 0, &attributes, NotificationEvent, FALSE), STATUS_SUCCESS);
  ASSERT_EQ(NtCreateEvent(&second, 0, &attributes, NotificationEvent, FALSE), STATUS_OBJECT_NAME_EXISTS);
  attributes.Attributes = 0;
  EXPECT_EQ(NtCreateEvent(&third, 0, &attributes, NotificationEvent, FALSE), STATUS_OBJECT_NAME_COLLISION);
  PVOID a = nullptr, b = nullptr;
  ObReferenceObjectByHandle(first, 0, *ExEventObjectType, UserMode, &a, nullptr);
  ObReferenceObjectByHandle(second, 0, *ExEventObjectType, UserMode, &b, nullptr);
  EXPECT_EQ(a, b);
  ObDereferenceObject(a);
  ObDereferenceObject(b);
  EXPECT_EQ(NtClose(first), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(second), STATUS_SUCCESS);
  // The name went with the last handle: a new event takes it.
  EXPECT_EQ(NtCreateEvent(&third, 0, &attributes, NotificationEvent, FALSE), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(third), STATUS_SUCCESS);
}

VOID EndAtOnce(PVOID) {}

TEST(ObjectManagerTest, ThreadObjectOutlivesItsHandleWhileReferenced) {
  HANDLE handle = nullptr;
  ASSERT_EQ(PsCreateSystemThread(&handle, 0, nullptr, nullptr, nullptr, EndAtOnce, nullptr), STATUS_SUCCESS);
  PVOID thread = nullptr;
  ASSERT_EQ(ObReferenceObjectByHandle(handle, 0, *PsThreadType, KernelMode, &thread, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  ObDereferenceObject(thread);
  EXPECT_FALSE(platform::kernel::IsObject(thread));
}

}  // namespace
