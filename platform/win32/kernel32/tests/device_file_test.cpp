// Device handles through kernel32 on a test driver: opening interface and device paths, synchronous
// and overlapped reads, writes and I/O controls, results through GetOverlappedResult, cancelling,
// duplicated and closed handles, and the errors that driver statuses become.
#include "platform/win32/kernel32/device_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernel_handles_control.h"
#include "platform/kernel/tests/layer_driver.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/overlapped_io.h"
#include "platform/win32/kernel32/synchronization.h"

namespace {

using kernel_test::Layer;
using kernel_test::TakeLog;
using kernel_test::Text;
using ::testing::ElementsAre;

constexpr const char16_t* kInterfaceLink = u"\\??\\USB#VID_1234&PID_5678#7&1f&0&2#{0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d}";
constexpr const char16_t* kInterfacePath = u"\\\\?\\USB#VID_1234&PID_5678#7&1f&0&2#{0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d}";
constexpr DWORD kGenerousMilliseconds = 60000;  // a deadline, never a pace

class DeviceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bottom_ = kernel_test::LoadLayers("DevFileBottom", DO_BUFFERED_IO, 0)[0];
    for (const char16_t* link : {kInterfaceLink, u"\\??\\DevFileLink"}) {
      UNICODE_STRING name = Text(link);
      UNICODE_STRING target = Text(u"\\Device\\DevFileBottom");
      ASSERT_EQ(IoCreateSymbolicLink(&name, &target), STATUS_SUCCESS);
    }
  }
  void TearDown() override {
    for (const char16_t* link : {kInterfaceLink, u"\\??\\DevFileLink"}) {
      UNICODE_STRING name = Text(link);
      EXPECT_EQ(IoDeleteSymbolicLink(&name), STATUS_SUCCESS);
    }
    kernel_test::UnloadLayers();
    EXPECT_EQ(platform::kernel::ProcessHandleCount(), 0u);
  }

  static HANDLE Open(const std::u16string& path, DWORD flags = 0) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    TakeLog();
    return handle;
  }
  static HANDLE OpenOverlapped() { return Open(std::u16string(kInterfacePath) + u"\\DmaSet2", FILE_FLAG_OVERLAPPED); }

  // Waits (with a deadline) until the driver holds `count` requests.
  static bool QueuedWithin(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kernel_test::QueuedCount() != count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // Completes the oldest queued request, putting `data` into a read's buffer; returns the buffer
  // the driver saw (a write's data).
  static std::string CompleteQueued(const char* data, NTSTATUS status = STATUS_SUCCESS) {
    PIRP irp = kernel_test::TakeQueued();
    if (irp == nullptr) return "<none queued>";
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    auto* buffer = static_cast<char*>(irp->AssociatedIrp.SystemBuffer);
    std::string seen(buffer, stack->Parameters.Write.Length);
    if (stack->MajorFunction == IRP_MJ_READ) std::memcpy(buffer, data, std::strlen(data));
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = NT_ERROR(status) ? 0 : std::strlen(data);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return seen;
  }

  Layer* bottom_ = nullptr;
};

struct OpenCase {
  std::u16string path;
  DWORD error;
  const char* created;  // what the driver logged
};

class DevicePathTest : public DeviceFileTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(DevicePathTest, PathReachesTheDeviceWithItsChannel) {
  const OpenCase& c = GetParam();
  HANDLE handle = CreateFileW(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  EXPECT_EQ(GetLastError(), c.error);
  if (c.created == nullptr) {
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(TakeLog().empty());
    return;
  }
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_THAT(TakeLog(), ElementsAre(c.created));
  EXPECT_EQ(bottom_->seenMode, UserMode);
  EXPECT_TRUE(CloseHandle(handle));
  EXPECT_THAT(TakeLog(), ElementsAre("cleanup bottom", "close bottom"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DevicePathTest,
    ::testing::Values(OpenCase{std::u16string(kInterfacePath) + u"\\DmaSet2", ERROR_SUCCESS, "create bottom \\DmaSet2"},
                      OpenCase{u"\\\\?\\usb#vid_1234&pid_5678#7&1f&0&2#{0B1C2D3E-4F50-4A6B-8C7D-9E0F1A2B3C4D}\\DISP01",
                               ERROR_SUCCESS, "create bottom \\DISP01"},
                      OpenCase{u"\\\\.\\DevFileLink", ERROR_SUCCESS, "create bottom "},
                      OpenCase{u"\\\\.\\NoSuchDevice", ERROR_FILE_NOT_FOUND, nullptr},
                      OpenCase{u"\\\\?\\USB#VID_1234&PID_0000#1#{0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d}",
                               ERROR_FILE_NOT_FOUND, nullptr}));

TEST_F(DeviceFileTest, SynchronousHandleReadsWritesAndControlsInPlace) {
  HANDLE handle = Open(u"\\\\.\\DevFileLink");
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  char data[8] = {};
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(handle, data, 5, &done, nullptr));
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(std::string(data, 5), "rstuv");
  ASSERT_TRUE(WriteFile(handle, "abc", 3, &done, nullptr));
  EXPECT_EQ(done, 3u);

  // With an OVERLAPPED the request still completes in the call, and fills it and its event.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ASSERT_TRUE(ReadFile(handle, data, 8, &done, &overlapped));
  EXPECT_EQ(done, 8u);
  EXPECT_EQ(overlapped.Internal, 0u);
  EXPECT_EQ(overlapped.InternalHigh, 8u);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(handle, &overlapped, &done, FALSE));
  EXPECT_EQ(done, 8u);

  // A request that pends in the driver is waited for.
  bottom_->pend = true;
  std::thread completer([] {
    if (QueuedWithin(1)) CompleteQueued("hello");
  });
  ASSERT_TRUE(ReadFile(handle, data, 8, &done, nullptr));
  completer.join();
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(std::string(data, 5), "hello");
  for (HANDLE h : {event, handle}) EXPECT_TRUE(CloseHandle(h));
}

TEST_F(DeviceFileTest, OverlappedRequestsPendAndEndThroughTheirEvents) {
  bottom_->pend = true;
  HANDLE handle = OpenOverlapped();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  HANDLE readDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE writeDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  OVERLAPPED read{}, write{};
  read.hEvent = readDone;
  write.hEvent = writeDone;
  char data[16] = {};
  DWORD done = 99;
  EXPECT_FALSE(ReadFile(handle, data, sizeof data, nullptr, &read));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_FALSE(WriteFile(handle, "payload", 7, &done, &write));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(read.Internal, static_cast<ULONG_PTR>(STATUS_PENDING));
  EXPECT_FALSE(GetOverlappedResult(handle, &read, &done, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

  // Both are in flight together; each one's event tells of its own end.
  ASSERT_TRUE(QueuedWithin(2));
  EXPECT_EQ(CompleteQueued("0123456789"), std::string(16, '\0'));
  EXPECT_EQ(WaitForSingleObject(readDone, kGenerousMilliseconds), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(writeDone, 0), WAIT_TIMEOUT);
  EXPECT_EQ(read.Internal, 0u);
  EXPECT_EQ(read.InternalHigh, 10u);
  EXPECT_TRUE(GetOverlappedResult(handle, &read, &done, TRUE));
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(std::string(data, 10), "0123456789");

  // Waiting in GetOverlappedResult: the write ends on another thread.
  std::thread completer([] { EXPECT_EQ(CompleteQueued("payload"), "payload"); });
  EXPECT_TRUE(GetOverlappedResult(handle, &write, &done, TRUE));
  completer.join();
  EXPECT_EQ(done, 7u);

  // A request that the driver serves at once succeeds at once, and still signals its event.
  bottom_->pend = false;
  ASSERT_TRUE(ReadFile(handle, data, 4, &done, &read));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(WaitForSingleObject(readDone, 0), WAIT_OBJECT_0);
  for (HANDLE h : {readDone, writeDone, handle}) EXPECT_TRUE(CloseHandle(h));
}

TEST_F(DeviceFileTest, OverlappedWithoutEventIsSignalledThroughTheHandle) {
  bottom_->pend = true;
  HANDLE handle = OpenOverlapped();
  OVERLAPPED overlapped{};
  char data[4];
  DWORD done = 0;
  EXPECT_FALSE(ReadFile(handle, data, sizeof data, nullptr, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  std::thread completer([] {
    if (QueuedWithin(1)) CompleteQueued("abcd");
  });
  EXPECT_TRUE(GetOverlappedResult(handle, &overlapped, &done, TRUE));
  completer.join();
  EXPECT_EQ(done, 4u);
  EXPECT_TRUE(CloseHandle(handle));
}

struct ControlCase {
  NTSTATUS driverStatus;
  ULONG_PTR driverInformation;
  BOOL result;
  DWORD error;
  DWORD bytesReturned;
};

class ControlTest : public DeviceFileTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlTest, BufferedControlCarriesInputAndOutputAndMapsTheStatus) {
  const ControlCase& c = GetParam();
  bottom_->bottomStatus = c.driverStatus;
  bottom_->bottomInformation = c.driverInformation;
  HANDLE handle = Open(u"\\\\.\\DevFileLink");
  UCHAR input[6] = {1, 2, 3, 4, 5, 6};
  UCHAR output[8];
  std::memset(output, 0x55, sizeof output);
  DWORD returned = 99;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(DeviceIoControl(handle, kernel_test::IoctlEcho(METHOD_BUFFERED), input, sizeof input, output,
                            sizeof output, &returned, nullptr),
            c.result);
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_EQ(returned, c.bytesReturned);
  ASSERT_EQ(bottom_->seenInputLength, sizeof input);
  EXPECT_EQ(std::memcmp(bottom_->seenInput, input, sizeof input), 0);
  for (DWORD i = 0; i < sizeof output; ++i)
    EXPECT_EQ(output[i], i < c.bytesReturned ? 0xA0 + i : 0x55) << "byte " << i;
  EXPECT_TRUE(CloseHandle(handle));
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ControlTest,
    ::testing::Values(ControlCase{STATUS_SUCCESS, 8, TRUE, ERROR_SUCCESS, 8},
                      ControlCase{STATUS_SUCCESS, 3, TRUE, ERROR_SUCCESS, 3},
                      ControlCase{STATUS_BUFFER_OVERFLOW, 8, FALSE, ERROR_MORE_DATA, 8},
                      ControlCase{STATUS_INVALID_DEVICE_REQUEST, 0, FALSE, ERROR_INVALID_FUNCTION, 0},
                      ControlCase{STATUS_DEVICE_NOT_CONNECTED, 0, FALSE, ERROR_NOT_READY, 0},
                      ControlCase{STATUS_IO_DEVICE_ERROR, 0, FALSE, ERROR_IO_DEVICE, 0},
                      ControlCase{STATUS_NO_SUCH_DEVICE, 0, FALSE, ERROR_FILE_NOT_FOUND, 0}));

TEST_F(DeviceFileTest, FailedPendingRequestGivesItsErrorThroughGetOverlappedResult) {
  bottom_->pend = true;
  HANDLE handle = OpenOverlapped();
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  UCHAR output[4];
  EXPECT_FALSE(DeviceIoControl(handle, kernel_test::IoctlEcho(METHOD_BUFFERED), nullptr, 0, output, sizeof output,
                               nullptr, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  ASSERT_TRUE(QueuedWithin(1));
  CompleteQueued("", STATUS_DEVICE_NOT_CONNECTED);
  DWORD done = 99;
  EXPECT_FALSE(GetOverlappedResult(handle, &overlapped, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  EXPECT_EQ(done, 0u);
  for (HANDLE h : {event, handle}) EXPECT_TRUE(CloseHandle(h));
}

TEST_F(DeviceFileTest, CancelledRequestsEndAborted) {
  bottom_->pend = true;
  HANDLE handle = OpenOverlapped();
  HANDLE firstDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE secondDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED first{}, second{};
  first.hEvent = firstDone;
  second.hEvent = secondDone;
  char a[8], b[8];
  EXPECT_FALSE(ReadFile(handle, a, sizeof a, nullptr, &first));
  EXPECT_FALSE(ReadFile(handle, b, sizeof b, nullptr, &second));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);

  // CancelIoEx with one OVERLAPPED takes that request only.
  EXPECT_TRUE(CancelIoEx(handle, &first));
  DWORD done = 99;
  EXPECT_FALSE(GetOverlappedResult(handle, &first, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(CancelIoEx(handle, &first));
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
  EXPECT_EQ(kernel_test::QueuedCount(), 1u);

  // CancelIo takes the calling thread's requests; a request of another thread stays.
  EXPECT_TRUE(CancelIo(handle));
  EXPECT_FALSE(GetOverlappedResult(handle, &second, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  std::thread([&] { EXPECT_FALSE(ReadFile(handle, a, sizeof a, nullptr, &first)); }).join();
  EXPECT_TRUE(CancelIo(handle));
  EXPECT_EQ(kernel_test::QueuedCount(), 1u);
  EXPECT_TRUE(CancelIoEx(handle, nullptr));
  EXPECT_FALSE(GetOverlappedResult(handle, &first, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(CancelIoEx(handle, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
  for (HANDLE h : {firstDone, secondDone, handle}) EXPECT_TRUE(CloseHandle(h));
}

TEST_F(DeviceFileTest, DuplicateKeepsTheFileOpenUntilTheLastHandleCloses) {
  HANDLE handle = Open(u"\\\\.\\DevFileLink");
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_TRUE(CloseHandle(handle));
  EXPECT_TRUE(TakeLog().empty());
  char data[2];
  DWORD done = 0;
  EXPECT_TRUE(ReadFile(duplicate, data, sizeof data, &done, nullptr));
  EXPECT_EQ(done, 2u);
  EXPECT_TRUE(CloseHandle(duplicate));
  EXPECT_THAT(TakeLog(), ElementsAre("cleanup bottom", "close bottom"));

  platform::ScopedVerifierCapture capture;
  EXPECT_FALSE(CloseHandle(duplicate));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(duplicate, data, sizeof data, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceFileTest, MisuseIsRefused) {
  HANDLE overlappedHandle = OpenOverlapped();
  HANDLE synchronousHandle = Open(u"\\\\.\\DevFileLink");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  char data[4];
  DWORD done = 0;
  {
    // The kernel would write the status block into this call's stack after it returned.
    platform::ScopedVerifierCapture capture;
    EXPECT_FALSE(ReadFile(overlappedHandle, data, sizeof data, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(capture.Saw("without an OVERLAPPED"));
  }
  {
    platform::ScopedVerifierCapture capture;
    EXPECT_FALSE(DeviceIoControl(synchronousHandle, kernel_test::IoctlEcho(METHOD_BUFFERED), nullptr, 0, nullptr, 0,
                                 nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(capture.Saw("without a byte count"));
  }
  // An event handle that is no event.
  OVERLAPPED overlapped{};
  overlapped.hEvent = mutex;
  EXPECT_FALSE(ReadFile(overlappedHandle, data, sizeof data, &done, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // I/O controls and cancels need a device.
  EXPECT_FALSE(DeviceIoControl(mutex, kernel_test::IoctlEcho(METHOD_BUFFERED), nullptr, 0, nullptr, 0, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(CancelIoEx(reinterpret_cast<HANDLE>(0x7ffc), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  for (HANDLE h : {mutex, synchronousHandle, overlappedHandle}) EXPECT_TRUE(CloseHandle(h));
}

}  // namespace
