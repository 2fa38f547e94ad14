#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>

#include "platform/kernel/kernel_handles_control.h"
#include "platform/kernel/sync_syscalls.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/tests/program_caller.h"

namespace {

using namespace adapter_test;
using platform::kernel::CallerMemory;
using platform::kernel::ProcessHandleCount;
using N = platform::syscall_wire::Number;

constexpr uint64_t kEventAllAccess = 0x001F0003u;
constexpr LONG kUntouched = 0x5A5A5A5A;

TEST(SynchronizationSyscallAdaptersTest, EventsMutantsAndSemaphoresWorkThroughTheCallersMemory) {
  CallerMemory self = Self();
  CallerName name(u"\\BaseNamedObjects\\TdAdapterEvent");
  HANDLE event = nullptr, opened = nullptr;
  ASSERT_EQ(Call(self, N::NtCreateEvent, {Address(&event), kEventAllAccess, name.Attributes(), NotificationEvent, FALSE}),
            STATUS_SUCCESS);
  ASSERT_EQ(Call(self, N::NtOpenEvent, {Address(&opened), kEventAllAccess, name.Attributes()}), STATUS_SUCCESS);
  LONG previous = kUntouched;
  EXPECT_EQ(Call(self, N::NtSetEvent, {Handle(opened), Address(&previous)}), STATUS_SUCCESS);
  EXPECT_EQ(previous, 0);
  LARGE_INTEGER zero{};
  EXPECT_EQ(Call(self, N::NtWaitForSingleObject, {Handle(event), FALSE, Address(&zero)}), STATUS_WAIT_0);
  EXPECT_EQ(Call(self, N::NtResetEvent, {Handle(event), Address(&previous)}), STATUS_SUCCESS);
  EXPECT_EQ(previous, 1);
  EXPECT_EQ(Call(self, N::NtWaitForSingleObject, {Handle(event), FALSE, Address(&zero)}), STATUS_TIMEOUT);

  HANDLE waitables[2] = {};
  ASSERT_EQ(Call(self, N::NtCreateSemaphore, {Address(&waitables[0]), kEventAllAccess, 0, 1, 2}), STATUS_SUCCESS);
  ASSERT_EQ(Call(self, N::NtCreateMutant, {Address(&waitables[1]), kEventAllAccess, 0, TRUE}), STATUS_SUCCESS);
  EXPECT_EQ(Call(self, N::NtWaitForMultipleObjects, {2, Address(waitables), WaitAny, FALSE, Address(&zero)}),
            STATUS_WAIT_0)
      << "the semaphore's count";
  EXPECT_EQ(Call(self, N::NtWaitForMultipleObjects, {2, Address(waitables), WaitAny, FALSE, Address(&zero)}),
            STATUS_WAIT_1)
      << "the mutex its owner takes again";
  EXPECT_EQ(Call(self, N::NtReleaseMutant, {Handle(waitables[1]), Address(&previous)}), STATUS_SUCCESS);
  EXPECT_EQ(previous, -1);
  EXPECT_EQ(Call(self, N::NtReleaseMutant, {Handle(waitables[1]), Address(&previous)}), STATUS_SUCCESS);
  EXPECT_EQ(previous, 0);
  previous = kUntouched;
  EXPECT_EQ(Call(self, N::NtReleaseMutant, {Handle(waitables[1]), Address(&previous)}), STATUS_MUTANT_NOT_OWNED);
  EXPECT_EQ(Call(self, N::NtReleaseSemaphore, {Handle(waitables[0]), 2, Address(&previous)}), STATUS_SUCCESS);
  EXPECT_EQ(previous, 0);
  previous = kUntouched;
  EXPECT_EQ(Call(self, N::NtReleaseSemaphore, {Handle(waitables[0]), 1, Address(&previous)}),
            STATUS_SEMAPHORE_LIMIT_EXCEEDED);
  EXPECT_EQ(previous, kUntouched) << "a failed call writes nothing";
  for (HANDLE h : {event, opened, waitables[0], waitables[1]}) EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
}

TEST(SynchronizationSyscallAdaptersTest, ThreadQueryWritesTheStructureAndItsLengthOnly) {
  CallerMemory self = Self();
  unsigned char buffer[64];
  ULONG length = kUntouched;
  std::fill(std::begin(buffer), std::end(buffer), 0xAB);
  EXPECT_EQ(Call(self, N::NtQueryInformationThread,
                 {Handle(NtCurrentThread()), ThreadBasicInformation, Address(buffer), 40, Address(&length)}),
            STATUS_INFO_LENGTH_MISMATCH);
  EXPECT_EQ(length, static_cast<ULONG>(kUntouched));
  EXPECT_EQ(buffer[0], 0xAB);
  ASSERT_EQ(Call(self, N::NtQueryInformationThread,
                 {Handle(NtCurrentThread()), ThreadBasicInformation, Address(buffer), sizeof buffer, Address(&length)}),
            STATUS_SUCCESS);
  EXPECT_EQ(length, sizeof(THREAD_BASIC_INFORMATION));
  THREAD_BASIC_INFORMATION info;
  std::memcpy(&info, buffer, sizeof info);
  EXPECT_EQ(info.ExitStatus, STATUS_PENDING);
  EXPECT_EQ(Address(info.ClientId.UniqueThread), static_cast<uint64_t>(syscall(SYS_gettid)));
  EXPECT_EQ(buffer[sizeof(THREAD_BASIC_INFORMATION)], 0xAB) << "nothing past the structure";
  EXPECT_EQ(Call(self, N::NtQueryInformationThread,
                 {Handle(NtCurrentThread()), 7, Address(buffer), sizeof buffer, Address(&length)}),
            STATUS_INVALID_INFO_CLASS);
}

// Every pointer the calls follow, pointing where nothing is mapped (or, for what they write, at a
// page they may not write): the call fails before it has any effect, and no handle is left open.
TEST(SynchronizationSyscallAdaptersTest, UnmappedPointersFailBeforeTheCallHasAnEffect) {
  CallerMemory self = Self();
  PageEdge unmapped(PROT_NONE), readOnly(PROT_READ);
  const uint64_t nowhere = unmapped.Start();
  CallerName fresh(u"\\BaseNamedObjects\\TdAdapterFresh");
  CallerName textNowhere(u"\\BaseNamedObjects\\TdAdapterFresh");
  textNowhere.PointTextAt(nowhere);
  auto freshNameIsFree = [&] {
    HANDLE h = nullptr;
    return NtOpenEvent(&h, kEventAllAccess, fresh.Local()) == STATUS_OBJECT_NAME_NOT_FOUND;
  };
  HANDLE unset = nullptr, signalled = nullptr, semaphore = nullptr;
  ASSERT_EQ(NtCreateEvent(&unset, kEventAllAccess, nullptr, SynchronizationEvent, FALSE), STATUS_SUCCESS);
  ASSERT_EQ(NtCreateEvent(&signalled, kEventAllAccess, nullptr, SynchronizationEvent, TRUE), STATUS_SUCCESS);
  ASSERT_EQ(NtCreateSemaphore(&semaphore, kEventAllAccess, nullptr, 0, 1), STATUS_SUCCESS);
  LARGE_INTEGER zero{};
  HANDLE slot = nullptr;
  ULONG length = 0;
  // Two handles whose second lies on the page that is not mapped.
  const uint64_t handlesAcrossEdge = nowhere - sizeof(HANDLE);
  *reinterpret_cast<HANDLE*>(static_cast<uintptr_t>(handlesAcrossEdge)) = signalled;
  auto slotIsEmpty = [&] { return slot == nullptr; };

  struct Case {
    const char* what;
    N number;
    std::vector<uint64_t> args;
    NTSTATUS expected;
    std::function<bool()> noEffect;
  } cases[] = {
      {"new handle's place not mapped", N::NtCreateEvent, {nowhere, kEventAllAccess, fresh.Attributes(), 0, 0},
       STATUS_ACCESS_VIOLATION, freshNameIsFree},
      {"new handle's place read-only", N::NtCreateMutant, {readOnly.Start(), kEventAllAccess, fresh.Attributes(), 1},
       STATUS_ACCESS_VIOLATION, freshNameIsFree},
      {"attributes not mapped", N::NtCreateSemaphore, {Address(&slot), kEventAllAccess, nowhere, 0, 1},
       STATUS_ACCESS_VIOLATION, slotIsEmpty},
      {"name's text not mapped", N::NtCreateEvent, {Address(&slot), kEventAllAccess, textNowhere.Attributes(), 0, 0},
       STATUS_ACCESS_VIOLATION, freshNameIsFree},
      {"previous state not mapped", N::NtSetEvent, {Handle(unset), nowhere}, STATUS_ACCESS_VIOLATION,
       [&] { return Poll(unset) == STATUS_TIMEOUT; }},
      {"previous count not mapped", N::NtReleaseSemaphore, {Handle(semaphore), 1, nowhere}, STATUS_ACCESS_VIOLATION,
       [&] { return Poll(semaphore) == STATUS_TIMEOUT; }},
      {"time-out not mapped", N::NtWaitForSingleObject, {Handle(signalled), FALSE, nowhere}, STATUS_ACCESS_VIOLATION,
       [] { return true; }},
      {"handles not mapped", N::NtWaitForMultipleObjects, {1, nowhere, WaitAny, FALSE, Address(&zero)},
       STATUS_ACCESS_VIOLATION, [] { return true; }},
      {"handles running onto an unmapped page", N::NtWaitForMultipleObjects,
       {2, handlesAcrossEdge, WaitAny, FALSE, Address(&zero)}, STATUS_ACCESS_VIOLATION, [] { return true; }},
      {"more handles than a wait takes", N::NtWaitForMultipleObjects, {65, nowhere, WaitAny, FALSE, Address(&zero)},
       STATUS_INVALID_PARAMETER, [] { return true; }},
      {"an event type that is none", N::NtCreateEvent, {Address(&slot), kEventAllAccess, fresh.Attributes(), 2, 0},
       STATUS_INVALID_PARAMETER, freshNameIsFree},
      {"thread information not mapped", N::NtQueryInformationThread,
       {Handle(NtCurrentThread()), ThreadBasicInformation, nowhere, sizeof(THREAD_BASIC_INFORMATION), Address(&length)},
       STATUS_ACCESS_VIOLATION, [&] { return length == 0; }},
  };
  const size_t handles = ProcessHandleCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(self, c.number, c.args), c.expected);
    EXPECT_TRUE(c.noEffect());
    EXPECT_EQ(ProcessHandleCount(), handles) << "no handle left open";
  }
  EXPECT_EQ(Poll(signalled), STATUS_WAIT_0) << "the failed waits took nothing from the event";
  for (HANDLE h : {unset, signalled, semaphore}) EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
}

// A caller in another process: the adapter reads the name from the caller's copy of the memory
// (which the test changes in its own copy after the fork) and gives the handle to the caller.
TEST(SynchronizationSyscallAdaptersTest, ACallerInAnotherProcessIsReadAndWrittenThere) {
  char16_t text[] = u"\\BaseNamedObjects\\TdForkedA";
  UNICODE_STRING string{sizeof(text) - sizeof(char16_t), sizeof(text), text};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &string, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE given = nullptr;
  ForkedCaller child;
  text[std::size(text) - 2] = u'B';

  CallerMemory caller(child.Pid());
  ASSERT_EQ(Call(caller, N::NtCreateEvent, {Address(&given), kEventAllAccess, Address(&attributes), NotificationEvent, TRUE}),
            STATUS_SUCCESS);
  EXPECT_EQ(given, nullptr) << "the handle went to the caller's memory, not ours";
  HANDLE callers = nullptr;
  ASSERT_TRUE(caller.ReadValue(Address(&given), &callers));
  EXPECT_EQ(Poll(callers), STATUS_WAIT_0) << "the handle is open";
  HANDLE opened = nullptr;
  EXPECT_EQ(NtOpenEvent(&opened, kEventAllAccess, &attributes), STATUS_OBJECT_NAME_NOT_FOUND) << "no event ...B";
  text[std::size(text) - 2] = u'A';
  ASSERT_EQ(NtOpenEvent(&opened, kEventAllAccess, &attributes), STATUS_SUCCESS) << "the event is named as the caller's copy";
  for (HANDLE h : {callers, opened}) EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
}

}  // namespace
