#include "platform/win32/kernel32/synchronization.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "platform/base/platform_clock.h"
#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/kernel/object_manager_control.h"
#include "platform/kernel/sync_syscalls.h"
#include "platform/win32/kernel32/change_notification.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/thread_identity.h"
#include "platform/win32/kernel32/threads.h"
#include "platform/win32/kernel32/time_services.h"
#include "testkit/temp_drives.h"

namespace platform::win32 {
namespace {

constexpr DWORD kGenerousMilliseconds = 60000;  // a deadline, never a pace

TEST(Events, NamesMeetInTheKernelNamespaceAndPrefixesNameTheSameObject) {
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"Global\\tdlinkTestEvent");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateEventW(nullptr, TRUE, FALSE, u"tdlinkTestEvent");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, u"Local\\tdlinkTestEvent");
  ASSERT_NE(opened, nullptr);

  // The kernel sees the same object under \BaseNamedObjects.
  PVOID object = nullptr;
  std::u16string rest;
  ASSERT_TRUE(NT_SUCCESS(platform::kernel::LookupObject(u"\\BaseNamedObjects\\tdlinkTestEvent", false, &object, &rest)));
  EXPECT_EQ(platform::kernel::TypeOfObject(object), *ExEventObjectType);
  ObfDereferenceObject(object);

  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(first));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0) << "a manual-reset event stays signalled";
  ASSERT_TRUE(ResetEvent(opened));
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
  for (HANDLE h : {first, second, opened}) EXPECT_TRUE(CloseHandle(h));
}

TEST(Events, NameRefusals) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"tdlinkTakenByAMutex");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"tdlinkTakenByAMutex"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"tdlinkTakenByAMutex"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"tdlinkNoSuchEvent"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"bad\\name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
  EXPECT_TRUE(CloseHandle(mutex));
}

TEST(Events, AnAutoResetEventLetsOneWaitThrough) {
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Mutexes, AreOwnedRecursivelyByOneThread) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the owner may take it again";
  struct OtherThread {
    HANDLE mutex;
    DWORD wait = 0, released = TRUE, error = 0;
  } seen{mutex};
  HANDLE other = CreateThread(
      nullptr, 0,
      [](LPVOID p) WINAPI -> DWORD {
        auto* seen = static_cast<OtherThread*>(p);
        seen->wait = WaitForSingleObject(seen->mutex, 0);
        seen->released = ReleaseMutex(seen->mutex);
        seen->error = GetLastError();
        return 0;
      },
      &seen, 0, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(WaitForSingleObject(other, kGenerousMilliseconds), WAIT_OBJECT_0);
  EXPECT_EQ(seen.wait, WAIT_TIMEOUT);
  EXPECT_FALSE(seen.released);
  EXPECT_EQ(seen.error, ERROR_NOT_OWNER);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex)) << "released as often as taken";
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  for (HANDLE h : {mutex, other}) EXPECT_TRUE(CloseHandle(h));
}

// A thread that ends owning a mutex leaves it abandoned: the next waiter is told so, once, and owns it.
TEST(Mutexes, AMutexWhoseOwnerEndedIsAbandonedToTheNextWaiter) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(mutex, nullptr);
  HANDLE owner = CreateThread(
      nullptr, 0, [](LPVOID m) WINAPI -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(m), 0); }, mutex, 0, nullptr);
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(WaitForSingleObject(owner, kGenerousMilliseconds), WAIT_OBJECT_0);
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeThread(owner, &code));
  ASSERT_EQ(code, WAIT_OBJECT_0) << "the thread took the mutex";
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "owned now, and abandoned no more";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  for (HANDLE h : {mutex, owner}) EXPECT_TRUE(CloseHandle(h));
}

TEST(Semaphores, CountUpToTheirMaximum) {
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 2, nullptr);
  ASSERT_NE(semaphore, nullptr);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CloseHandle(semaphore));
}

TEST(Threads, ReportTheirExitCodeAndAreWaitable) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD threadId = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) WINAPI -> DWORD {
        WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
        return 42;
      },
      go, 0, &threadId);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(threadId, 0u);
  EXPECT_EQ(GetThreadId(thread), threadId);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(go));
  ASSERT_EQ(WaitForSingleObject(thread, kGenerousMilliseconds), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);

  HANDLE exiting = CreateThread(
      nullptr, 0,
      [](LPVOID) WINAPI -> DWORD {
        ExitThread(7);
        return 0;
      },
      nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(exiting, kGenerousMilliseconds), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(exiting, &code));
  EXPECT_EQ(code, 7u);
  for (HANDLE h : {go, thread, exiting}) EXPECT_TRUE(CloseHandle(h));
}

TEST(Threads, TheCreatorHasTheIdTheThreadSeesItselfUnder) {
  DWORD seen = 0;
  DWORD threadId = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) WINAPI -> DWORD {
        *static_cast<DWORD*>(p) = GetCurrentThreadId();
        return 0;
      },
      &seen, 0, &threadId);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, kGenerousMilliseconds), WAIT_OBJECT_0);
  EXPECT_EQ(seen, threadId);
  EXPECT_NE(threadId, GetCurrentThreadId());
  EXPECT_TRUE(CloseHandle(thread));
}

// The ids are kept per thread once asked: a child made by fork is another process and thread.
TEST(Threads, AForkedChildHasItsOwnIds) {
  const DWORD parentProcess = GetCurrentProcessId();
  const DWORD parentThread = GetCurrentThreadId();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool own = GetCurrentProcessId() == static_cast<DWORD>(getpid()) && GetCurrentProcessId() != parentProcess &&
                     GetCurrentThreadId() == static_cast<DWORD>(syscall(SYS_gettid)) && GetCurrentThreadId() != parentThread;
    _exit(own ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST(Threads, AMalformedCreationAttributeListStartsNoThread) {
  CLIENT_ID id{};
  struct Case {
    const char* what;
    SIZE_T totalLength;
    ULONG_PTR attribute;
    SIZE_T size;
    PVOID value;
  };
  const Case cases[] = {
      {"an attribute not taken", sizeof(PS_ATTRIBUTE_LIST), 0x20005, sizeof id, &id},
      {"a client id of the wrong size", sizeof(PS_ATTRIBUTE_LIST), PS_ATTRIBUTE_CLIENT_ID, sizeof id - 1, &id},
      {"a client id with nowhere to go", sizeof(PS_ATTRIBUTE_LIST), PS_ATTRIBUTE_CLIENT_ID, sizeof id, nullptr},
      {"a length between attributes", sizeof(PS_ATTRIBUTE_LIST) - 1, PS_ATTRIBUTE_CLIENT_ID, sizeof id, &id},
      {"a length shorter than its own field", 0, PS_ATTRIBUTE_CLIENT_ID, sizeof id, &id},
  };
  for (const Case& c : cases) {
    std::atomic<bool> ran{false};
    PS_ATTRIBUTE_LIST list{c.totalLength, {{c.attribute, c.size, {}, nullptr}}};
    list.Attributes[0].ValuePtr = c.value;
    HANDLE thread = nullptr;
    EXPECT_EQ(NtCreateThreadEx(
                  &thread, 0x001FFFFF, nullptr, nullptr,
                  reinterpret_cast<PVOID>(+[](LPVOID p) WINAPI -> DWORD {
                    static_cast<std::atomic<bool>*>(p)->store(true);
                    return 0;
                  }),
                  &ran, 0, 0, 0, 0, &list),
              STATUS_INVALID_PARAMETER)
        << c.what;
    EXPECT_EQ(thread, nullptr) << c.what;
    EXPECT_FALSE(ran.load()) << c.what;
  }
}

TEST(Waits, AnyAllAndTimeOuts) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE both[] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  platform::PlatformClock::SetTimeScale(1000.0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 2000), WAIT_TIMEOUT) << "two platform seconds pass quickly";
  platform::PlatformClock::SetTimeScale(1.0);
  SetEvent(a);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);

  HANDLE bad[] = {a, reinterpret_cast<HANDLE>(0x7770)};
  EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  for (HANDLE h : {a, b}) EXPECT_TRUE(CloseHandle(h));
}

TEST(Handles, DuplicatesKeepTheObjectAndClosingTwiceFailsTheVerifier) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_TRUE(SetEvent(copy)) << "the duplicate still names the event";
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(CloseHandle(copy));
  platform::ScopedVerifierCapture capture;
  EXPECT_FALSE(CloseHandle(copy));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(capture.Saw("not open"));
  EXPECT_TRUE(CloseHandle(GetCurrentProcess())) << "pseudo handles close as a no-op";
}

using ChangeNotificationWaits = testing::TempDrives;

TEST_F(ChangeNotificationWaits, TakePartInAWaitOnSeveralObjects) {
  std::filesystem::create_directories(C("watched"));
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE change = FindFirstChangeNotificationW(u"C:\\watched", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  HANDLE handles[] = {stop, change};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_TIMEOUT);
  HANDLE file = CreateFileW(u"C:\\watched\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, kGenerousMilliseconds), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(change, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(FindNextChangeNotification(change));
  SetEvent(stop);
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, kGenerousMilliseconds), WAIT_OBJECT_0);
  EXPECT_TRUE(FindCloseChangeNotification(change));
  CloseHandle(stop);
}

}  // namespace
}  // namespace platform::win32
