// Device files through the system calls and the Zw calls: opening by path and link, the buffering
// methods, synchronous and asynchronous requests, cancelling from the requesting side, and the
// order of CLEANUP and CLOSE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/base/verifier.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/kernel_handles_control.h"
#include "platform/kernel/object_manager_control.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/tests/layer_driver.h"

namespace {

using kernel_test::Layer;
using kernel_test::TakeLog;
using kernel_test::Text;
using ::testing::ElementsAre;

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto layers = kernel_test::LoadLayers("FileBottom", DO_DIRECT_IO, 1);
    bottom_ = layers[0];
    middle_ = layers[1];
    UNICODE_STRING link = Text(u"\\??\\FileLink");
    UNICODE_STRING target = Text(u"\\Device\\FileBottom");
    ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
  }
  void TearDown() override {
    UNICODE_STRING link = Text(u"\\??\\FileLink");
    EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
    kernel_test::UnloadLayers();
    EXPECT_EQ(platform::kernel::ProcessHandleCount(), 0u);
  }

  NTSTATUS Open(const char16_t* path, HANDLE* handle, ULONG options = FILE_SYNCHRONOUS_IO_NONALERT) {
    UNICODE_STRING name = Text(path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    return NtCreateFile(handle, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, nullptr, FILE_ATTRIBUTE_NORMAL,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, options, nullptr, 0);
  }

  HANDLE OpenAsync() {
    HANDLE handle = nullptr;
    EXPECT_EQ(Open(u"\\??\\FileLink", &handle, 0), STATUS_SUCCESS);
    TakeLog();
    return handle;
  }

  static HANDLE NewEvent() {
    HANDLE event = nullptr;
    EXPECT_EQ(NtCreateEvent(&event, 0, nullptr, NotificationEvent, FALSE), STATUS_SUCCESS);
    return event;
  }

  static void CompleteQueued(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
  }

  // Waits (with a deadline) until the bottom layer holds `count` requests.
  static bool QueuedWithin(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kernel_test::QueuedCount() != count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  Layer* bottom_ = nullptr;
  Layer* middle_ = nullptr;
};

struct OpenCase {
  const char16_t* path;
  NTSTATUS status;
  const char* created;  // what the bottom layer logged, or null
};

class OpenPathTest : public FileIoTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenPathTest, PathReachesTheDeviceWithItsTail) {
  const OpenCase& c = GetParam();
  HANDLE handle = nullptr;
  EXPECT_EQ(Open(c.path, &handle), c.status);
  if (c.created == nullptr) {
    EXPECT_TRUE(TakeLog().empty());
    return;
  }
  // The create goes to the top of the stack and down through the middle layer.
  EXPECT_THAT(TakeLog(), ElementsAre(c.created, "done middle"));
  EXPECT_EQ(bottom_->seenMode, UserMode);
  EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OpenPathTest,
    ::testing::Values(OpenCase{u"\\Device\\FileBottom", STATUS_SUCCESS, "create bottom "},
                      OpenCase{u"\\Device\\FileBottom\\DmaSet2", STATUS_SUCCESS, "create bottom \\DmaSet2"},
                      OpenCase{u"\\??\\FileLink\\DmaSet2", STATUS_SUCCESS, "create bottom \\DmaSet2"},
                      OpenCase{u"\\DosDevices\\filelink\\DISP01\\x", STATUS_SUCCESS, "create bottom \\DISP01\\x"},
                      OpenCase{u"\\??\\NoSuchLink", STATUS_OBJECT_NAME_NOT_FOUND, nullptr},
                      OpenCase{u"\\NoSuchDirectory\\X", STATUS_OBJECT_PATH_NOT_FOUND, nullptr},
                      OpenCase{u"\\Device\\\\FileBottom", STATUS_OBJECT_NAME_INVALID, nullptr},
                      OpenCase{u"\\Driver\\layers", STATUS_OBJECT_TYPE_MISMATCH, nullptr}));

TEST_F(FileIoTest, CleanupGoesWithTheLastHandleAndCloseWithTheLastReference) {
  HANDLE handle = nullptr;
  ASSERT_EQ(Open(u"\\??\\FileLink", &handle), STATUS_SUCCESS);
  PVOID file = nullptr;
  ASSERT_EQ(ObReferenceObjectByHandle(handle, 0, *IoFileObjectType, KernelMode, &file, nullptr), STATUS_SUCCESS);
  TakeLog();
  EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
  EXPECT_THAT(TakeLog(), ElementsAre("cleanup bottom", "done middle"));
  EXPECT_EQ(NtClose(handle), STATUS_INVALID_HANDLE);
  ObDereferenceObject(file);
  EXPECT_THAT(TakeLog(), ElementsAre("close bottom", "done middle"));
}

// The removal of a stack may delete its top device while a cleanup is in it: the device stays until
// the cleanup has left it, and the close then goes to the top the stack has left.
TEST_F(FileIoTest, ATopDeviceDeletedWhileTheCleanupIsInItStaysUntilTheCleanupHasLeftIt) {
  HANDLE handle = nullptr;
  ASSERT_EQ(Open(u"\\??\\FileLink", &handle), STATUS_SUCCESS);
  static Layer* deleted;
  static bool keptWhileInIt;
  deleted = middle_;
  keptWhileInIt = false;
  PDEVICE_OBJECT top = middle_->self;
  middle_->inCompletionRoutine = [](PIRP irp) {
    if (IoGetCurrentIrpStackLocation(irp)->MajorFunction != IRP_MJ_CLEANUP) return;
    PDEVICE_OBJECT self = deleted->self;
    kernel_test::DeleteLayer(deleted);
    keptWhileInIt = platform::kernel::IsObject(self);
  };
  TakeLog();
  EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
  EXPECT_TRUE(keptWhileInIt) << "the deleted top device was freed while the cleanup was in it";
  EXPECT_FALSE(platform::kernel::IsObject(top)) << "the deleted top device stayed after the cleanup left it";
  EXPECT_THAT(TakeLog(), ElementsAre("cleanup bottom", "done middle", "close bottom"));
}

struct ControlCase {
  ULONG method;
  ULONG inputLength;
  ULONG outputLength;
  ULONG_PTR information;  // what the driver reports
  NTSTATUS status;
  ULONG copied;                  // bytes of the caller's output that changed
  ULONG_PTR reportedInformation;  // what the caller's status block says
  bool verifierFailure;
};

class BufferingTest : public FileIoTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(BufferingTest, OutputReachesTheCallerByTheMethodsRules) {
  const ControlCase& c = GetParam();
  HANDLE handle = nullptr;
  ASSERT_EQ(Open(u"\\??\\FileLink", &handle), STATUS_SUCCESS);
  bottom_->bottomInformation = c.information;
  bottom_->bottomStatus = c.status;
  UCHAR input[16];
  for (ULONG i = 0; i < sizeof input; ++i) input[i] = static_cast<UCHAR>(i + 1);
  UCHAR output[16];
  std::memset(output, 0x55, sizeof output);
  IO_STATUS_BLOCK iosb{};
  platform::ScopedVerifierCapture capture;
  NTSTATUS status = NtDeviceIoControlFile(handle, nullptr, nullptr, nullptr, &iosb, kernel_test::IoctlEcho(c.method),
                                          c.inputLength ? input : nullptr, c.inputLength,
                                          c.outputLength ? output : nullptr, c.outputLength);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(iosb.Status, c.status);
  EXPECT_EQ(iosb.Information, c.reportedInformation);
  EXPECT_EQ(capture.Saw("larger than the caller's output buffer"), c.verifierFailure);
  ASSERT_EQ(bottom_->seenInputLength, c.inputLength);
  EXPECT_EQ(std::memcmp(bottom_->seenInput, input, c.inputLength), 0);
  for (ULONG i = 0; i < sizeof output; ++i)
    EXPECT_EQ(output[i], i < c.copied ? 0xA0 + i : 0x55) << "byte " << i;
  EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, BufferingTest,
    ::testing::Values(ControlCase{METHOD_BUFFERED, 4, 8, 8, STATUS_SUCCESS, 8, 8, false},
                      ControlCase{METHOD_BUFFERED, 4, 8, 3, STATUS_SUCCESS, 3, 3, false},
                      ControlCase{METHOD_BUFFERED, 16, 4, 4, STATUS_SUCCESS, 4, 4, false},
                      ControlCase{METHOD_BUFFERED, 4, 8, 12, STATUS_SUCCESS, 8, 8, true},
                      ControlCase{METHOD_BUFFERED, 4, 8, 8, STATUS_BUFFER_OVERFLOW, 8, 8, false},
                      ControlCase{METHOD_BUFFERED, 4, 8, 8, STATUS_UNSUCCESSFUL, 0, 8, false},
                      ControlCase{METHOD_BUFFERED, 0, 0, 0, STATUS_SUCCESS, 0, 0, false},
                      ControlCase{METHOD_IN_DIRECT, 4, 8, 0, STATUS_SUCCESS, 8, 0, false},
                      ControlCase{METHOD_OUT_DIRECT, 4, 8, 3, STATUS_SUCCESS, 8, 3, false},
                      ControlCase{METHOD_OUT_DIRECT, 4, 0, 0, STATUS_SUCCESS, 0, 0, false},
                      ControlCase{METHOD_NEITHER, 4, 8, 2, STATUS_SUCCESS, 8, 2, false}));

TEST_F(FileIoTest, UnmappedUserBufferFailsTheRequest) {
  HANDLE handle = nullptr;
  ASSERT_EQ(Open(u"\\??\\FileLink", &handle), STATUS_SUCCESS);
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  munmap(page, 4096);
  IO_STATUS_BLOCK iosb{};
  UCHAR small[4] = {};
  EXPECT_EQ(NtDeviceIoControlFile(handle, nullptr, nullptr, nullptr, &iosb, kernel_test::IoctlEcho(METHOD_BUFFERED), page,
                                  16, small, sizeof small),
            STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(NtReadFile(handle, nullptr, nullptr, nullptr, &iosb, page, 16, nullptr, nullptr), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
}

TEST_F(FileIoTest, SynchronousHandleReturnsWhenThePendingRequestCompletes) {
  bottom_->pend = true;
  HANDLE handle = nullptr;
  ASSERT_EQ(Open(u"\\??\\FileLink", &handle), STATUS_SUCCESS);
  UCHAR data[8] = {};
  IO_STATUS_BLOCK iosb{};
  NTSTATUS status = STATUS_PENDING;
  std::thread reader([&] { status = NtReadFile(handle, nullptr, nullptr, nullptr, &iosb, data, 5, nullptr, nullptr); });
  ASSERT_TRUE(QueuedWithin(1));
  PIRP irp = kernel_test::TakeQueued();
  auto* buffer = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
  std::memcpy(buffer, "hello", 5);
  CompleteQueued(irp, STATUS_SUCCESS, 5);
  reader.join();
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(iosb.Information, 5u);
  EXPECT_EQ(std::memcmp(data, "hello", 5), 0);
  EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
}

TEST_F(FileIoTest, AsynchronousRequestIsCancelledByItsStatusBlock) {
  bottom_->pend = true;
  HANDLE handle = OpenAsync();
  HANDLE firstDone = NewEvent();
  HANDLE secondDone = NewEvent();
  UCHAR first[16], second[16];
  IO_STATUS_BLOCK firstStatus{}, secondStatus{}, cancelStatus{};
  EXPECT_EQ(NtReadFile(handle, firstDone, nullptr, nullptr, &firstStatus, first, 16, nullptr, nullptr), STATUS_PENDING);
  EXPECT_EQ(NtReadFile(handle, secondDone, nullptr, nullptr, &secondStatus, second, 16, nullptr, nullptr),
            STATUS_PENDING);

  // CancelIoEx with the first OVERLAPPED: only that request goes.
  EXPECT_EQ(NtCancelIoFileEx(handle, &firstStatus, &cancelStatus), STATUS_SUCCESS);
  EXPECT_EQ(NtWaitForSingleObject(firstDone, FALSE, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(firstStatus.Status, STATUS_CANCELLED);
  EXPECT_EQ(kernel_test::QueuedCount(), 1u);
  EXPECT_EQ(NtCancelIoFileEx(handle, &firstStatus, &cancelStatus), STATUS_NOT_FOUND);

  PIRP irp = kernel_test::TakeQueued();
  ASSERT_NE(irp, nullptr);
  CompleteQueued(irp, STATUS_SUCCESS, 16);
  EXPECT_EQ(NtWaitForSingleObject(secondDone, FALSE, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(secondStatus.Status, STATUS_SUCCESS);
  EXPECT_EQ(secondStatus.Information, 16u);

  // CancelIo takes the calling thread's requests only.
  IO_STATUS_BLOCK otherStatus{};
  HANDLE otherDone = NewEvent();
  std::thread([&] {
    EXPECT_EQ(NtReadFile(handle, otherDone, nullptr, nullptr, &otherStatus, first, 16, nullptr, nullptr), STATUS_PENDING);
  }).join();
  EXPECT_EQ(NtCancelIoFile(handle, &cancelStatus), STATUS_SUCCESS);
  EXPECT_EQ(kernel_test::QueuedCount(), 1u);
  EXPECT_EQ(NtCancelIoFileEx(handle, nullptr, &cancelStatus), STATUS_SUCCESS);
  EXPECT_EQ(NtWaitForSingleObject(otherDone, FALSE, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(otherStatus.Status, STATUS_CANCELLED);

  for (HANDLE h : {otherDone, secondDone, firstDone, handle}) EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
}

// Pending, completing and cancelling from the requesting side race each other; every request ends
// exactly once, with its event signalled and its status block filled.
TEST_F(FileIoTest, CompletionAndCancelRacesEndEachRequestOnce) {
  bottom_->pend = true;
  HANDLE handle = OpenAsync();
  HANDLE done = NewEvent();
  for (int i = 0; i < 600; ++i) {
    IO_STATUS_BLOCK iosb{};
    iosb.Status = -1;
    std::thread completer([&] {
      if (i % 3 == 0) return;
      for (int tries = 0; tries < 100; ++tries) {
        if (PIRP irp = kernel_test::TakeQueued()) {
          CompleteQueued(irp, STATUS_SUCCESS, 0);
          return;
        }
        std::this_thread::yield();
      }
    });
    std::thread canceller([&] {
      IO_STATUS_BLOCK ignored;
      NtCancelIoFileEx(handle, &iosb, &ignored);
    });
    NTSTATUS status = NtDeviceIoControlFile(handle, done, nullptr, nullptr, &iosb, kernel_test::IoctlEcho(METHOD_NEITHER),
                                            nullptr, 0, nullptr, 0);
    EXPECT_TRUE(status == STATUS_PENDING || status == STATUS_CANCELLED) << std::hex << status;
    completer.join();
    canceller.join();
    if (PIRP left = kernel_test::TakeQueued()) CompleteQueued(left, STATUS_SUCCESS, 0);
    ASSERT_EQ(NtWaitForSingleObject(done, FALSE, nullptr), STATUS_SUCCESS);
    ASSERT_TRUE(iosb.Status == STATUS_SUCCESS || iosb.Status == STATUS_CANCELLED) << std::hex << iosb.Status;
  }
  EXPECT_EQ(kernel_test::QueuedCount(), 0u);
  EXPECT_EQ(NtClose(done), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
}

// A driver reads another driver's channel from a system thread of its own.
struct ClientResult {
  NTSTATUS open = STATUS_PENDING, read = STATUS_PENDING, close = STATUS_PENDING;
  UCHAR data[8] = {};
  ULONG_PTR bytes = 0;
};
ClientResult clientResult;
HANDLE clientThread = nullptr;

VOID ClientThread(PVOID) {
  UNICODE_STRING name = Text(u"\\??\\FileLink\\DmaSet1");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  IO_STATUS_BLOCK iosb{};
  HANDLE file = nullptr;
  clientResult.open = ZwCreateFile(&file, GENERIC_READ, &attributes, &iosb, nullptr, 0, FILE_SHARE_READ, FILE_OPEN,
                                   FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(clientResult.open)) return;
  clientResult.read = ZwReadFile(file, nullptr, nullptr, nullptr, &iosb, clientResult.data, 8, nullptr, nullptr);
  clientResult.bytes = iosb.Information;
  clientResult.close = ZwClose(file);
}

VOID NTAPI ClientUnload(PDRIVER_OBJECT) {}

NTSTATUS NTAPI ClientEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverUnload = ClientUnload;
  return PsCreateSystemThread(&clientThread, 0, nullptr, nullptr, nullptr, ClientThread, nullptr);
}

TEST_F(FileIoTest, DriverReadsAnotherDriversDeviceFromASystemThread) {
  PDRIVER_OBJECT client = nullptr;
  ASSERT_EQ(platform::kernel::LoadDriver(u"client", ClientEntry, u"", &client), STATUS_SUCCESS);
  PVOID thread = nullptr;
  ASSERT_EQ(ObReferenceObjectByHandle(clientThread, 0, *PsThreadType, KernelMode, &thread, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(clientThread), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  ObDereferenceObject(thread);
  EXPECT_EQ(clientResult.open, STATUS_SUCCESS);
  EXPECT_EQ(clientResult.read, STATUS_SUCCESS);
  EXPECT_EQ(clientResult.close, STATUS_SUCCESS);
  EXPECT_EQ(clientResult.bytes, 8u);
  EXPECT_EQ(std::memcmp(clientResult.data, "rstuvwxy", 8), 0);
  EXPECT_EQ(bottom_->seenMode, KernelMode);
  EXPECT_THAT(TakeLog(), ElementsAre("create bottom \\DmaSet1", "done middle", "done middle", "cleanup bottom",
                                     "done middle", "close bottom", "done middle"));
  EXPECT_EQ(platform::kernel::UnloadDriver(client), STATUS_SUCCESS);
}

}  // namespace
