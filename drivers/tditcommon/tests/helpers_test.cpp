// The input drivers' helper routines on the kernel stand-in: the Parameters reader, synchronous
// I/O controls to a test device, the OS version code and the registry proxy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/tditcommon/io_requests.h"
#include "drivers/tditcommon/os_version.h"
#include "drivers/tditcommon/registry_proxy.h"
#include "drivers/tditcommon/service_parameters.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/rtl_version_control.h"
#include "platform/kernel/system_routine_control.h"
#include "testkit/condition_poll.h"

namespace {

using namespace platform::kernel;

constexpr char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdittest";

class ParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    registry::Key key = registry::RootKey();
    for (const char16_t* part : {u"Machine", u"System", u"CurrentControlSet", u"Services", u"tdittest"})
      ASSERT_EQ(registry::CreateKey(key, part, false, &key, nullptr), STATUS_SUCCESS);
    service_ = key;
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, kServiceKey);
    ASSERT_EQ(SaveRegistryPath(&driver_, &path), STATUS_SUCCESS);
  }
  void TearDown() override { FreeSavedRegistryPath(); }

  void Store(ULONG type, const std::vector<UCHAR>& data) {
    registry::Key parameters;
    ASSERT_EQ(registry::CreateKey(service_, u"Parameters", false, &parameters, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(registry::SetValue(parameters, u"PhysicalPacketSize", type, data.data(), data.size()), STATUS_SUCCESS);
  }

  registry::Key service_;
  DRIVER_OBJECT driver_{};
};

TEST_F(ParametersTest, AReadCoversWhatTheValueHoldsAndKeepsTheDefaultElsewhere) {
  struct Case {
    const char* what;
    ULONG type;
    std::vector<UCHAR> stored;  // empty: no Parameters key
    std::vector<UCHAR> result;  // the 4-byte variable afterwards, default AA AA AA AA
  } cases[] = {
      {"no key", REG_DWORD, {}, {0xAA, 0xAA, 0xAA, 0xAA}},
      {"a DWORD", REG_DWORD, {0x00, 0x10, 0, 0}, {0x00, 0x10, 0, 0}},
      {"longer than the variable", REG_BINARY, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4}},
      {"one byte", REG_BINARY, {7}, {7, 0xAA, 0xAA, 0xAA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (!c.stored.empty()) Store(c.type, c.stored);
    std::vector<UCHAR> variable(4, 0xAA);
    ReadParametersValue(u"PhysicalPacketSize", 4, variable.data());
    EXPECT_EQ(variable, c.result);
    std::vector<UCHAR> other(4, 0xAA);
    ReadParametersValue(u"MaxNumConstDescriptors", 4, other.data());  // a missing value
    EXPECT_EQ(other, std::vector<UCHAR>(4, 0xAA));
    TearDown();
  }
  EXPECT_EQ(ReadParametersValue(u"", 4, &cases), STATUS_INVALID_PARAMETER);
}

TEST_F(ParametersTest, AWriteMakesTheKeyAndTheNextReadGivesTheValueBack) {
  const ULONG written = 0x1234;
  ASSERT_EQ(WriteParametersValue(u"FilterTypes", REG_DWORD, &written, sizeof written), STATUS_SUCCESS);
  const UCHAR replaced[] = {9, 8};
  ASSERT_EQ(WriteParametersValue(u"Touch", REG_BINARY, replaced, 1), STATUS_SUCCESS);
  ASSERT_EQ(WriteParametersValue(u"Touch", REG_BINARY, replaced, sizeof replaced), STATUS_SUCCESS);
  ULONG read = 0;
  EXPECT_EQ(ReadParametersValue(u"FilterTypes", sizeof read, &read), STATUS_SUCCESS);
  EXPECT_EQ(read, written);
  UCHAR bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(ReadParametersValue(u"Touch", sizeof bytes, bytes), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UCHAR>(bytes, bytes + 4), (std::vector<UCHAR>{9, 8, 0xAA, 0xAA}));
  EXPECT_EQ(WriteParametersValue(u"", REG_DWORD, &written, sizeof written), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(WriteParametersValue(u"FilterTypes", REG_DWORD, nullptr, 4), STATUS_INVALID_PARAMETER);
}

// A device whose I/O controls complete at once, pend until the test completes them, or pend and
// are completed by the test only after their cancellation was asked for.
constexpr ULONG kAtOnce = 0x222000, kPending = 0x222004;

struct HeldRequests {
  std::mutex lock;
  PIRP held = nullptr;
  std::atomic<bool> cancelAsked{false};
} held;

VOID NTAPI AskedToCancel(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  held.cancelAsked = true;  // completed later by the test, as a slow driver would
}

NTSTATUS NTAPI DispatchControl(PDEVICE_OBJECT, PIRP irp) {
  ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
  if (code == kAtOnce) return CompleteRequest(irp, STATUS_DEVICE_BUSY, 0);
  std::lock_guard<std::mutex> guard(held.lock);
  IoMarkIrpPending(irp);
  IoSetCancelRoutine(irp, AskedToCancel);
  held.held = irp;
  return STATUS_PENDING;
}

// IRP_MN_QUERY_ID answers "TDIT\<type>" in pool.
NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MinorFunction != IRP_MN_QUERY_ID) return CompleteRequest(irp, irp->IoStatus.Status, irp->IoStatus.Information);
  auto id = static_cast<PWCHAR>(ExAllocatePoolWithTag(PagedPool, 16, TD_POOL_TAG('t', 'e', 's', 't')));
  std::u16string text = u"TDIT\\" + std::u16string(1, static_cast<char16_t>(u'0' + stack->Parameters.QueryId.IdType));
  std::memcpy(id, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return CompleteRequest(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(id));
}

VOID NTAPI UnloadTestDevice(PDRIVER_OBJECT driver) { IoDeleteDevice(driver->DeviceObject); }

NTSTATUS NTAPI TestDeviceEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->DriverUnload = UnloadTestDevice;
  PDEVICE_OBJECT device = nullptr;
  return IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
}

void CompleteHeld(NTSTATUS status) {
  std::lock_guard<std::mutex> guard(held.lock);
  IoSetCancelRoutine(held.held, nullptr);
  CompleteRequest(held.held, status, 0);
  held.held = nullptr;
}

TEST(SendIoControlSync, AnswersAtOnceWaitsForAPendingRequestAndCancelsOnlyOnceItHasCompleted) {
  PDRIVER_OBJECT driver = nullptr;
  ASSERT_EQ(LoadDriver(u"tditiotest", TestDeviceEntry, u"", &driver), STATUS_SUCCESS);
  PDEVICE_OBJECT device = driver->DeviceObject;
  EXPECT_EQ(SendIoControlSync(device, kAtOnce, nullptr, 0, nullptr, 0, FALSE, nullptr), STATUS_DEVICE_BUSY);
  EXPECT_EQ(SendIoControlSync(nullptr, kAtOnce, nullptr, 0, nullptr, 0, FALSE, nullptr), STATUS_INVALID_PARAMETER);

  std::atomic<NTSTATUS> pending{STATUS_PENDING};
  std::thread waiting([&] { pending = SendIoControlSync(device, kPending, nullptr, 0, nullptr, 0, FALSE, nullptr); });
  ASSERT_TRUE(tdlink::testing::PollUntil([] { std::lock_guard<std::mutex> g(held.lock); return held.held != nullptr; },
                                         std::chrono::seconds(10)));
  CompleteHeld(STATUS_END_OF_FILE);
  waiting.join();
  EXPECT_EQ(pending.load(), STATUS_END_OF_FILE);

  std::atomic<NTSTATUS> timedOut{STATUS_PENDING};
  std::thread limited([&] {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -10 * 10000;
    timedOut = SendIoControlSync(device, kPending, nullptr, 0, nullptr, 0, FALSE, &timeout);
  });
  ASSERT_TRUE(tdlink::testing::PollUntil([] { return held.cancelAsked.load(); }, std::chrono::seconds(10)));
  EXPECT_EQ(timedOut.load(), STATUS_PENDING);  // the request has not completed yet
  CompleteHeld(STATUS_CANCELLED);
  limited.join();
  EXPECT_EQ(timedOut.load(), STATUS_CANCELLED);
  EXPECT_EQ(UnloadDriver(driver), STATUS_SUCCESS);
}

TEST(QueryDeviceId, HandsBackThePoolStringOfTheIdAskedFor) {
  PDRIVER_OBJECT driver = nullptr;
  ASSERT_EQ(LoadDriver(u"tditidtest", TestDeviceEntry, u"", &driver), STATUS_SUCCESS);
  IO_STATUS_BLOCK io{};
  ASSERT_EQ(QueryDeviceId(driver->DeviceObject, BusQueryHardwareIDs, &io), STATUS_SUCCESS);
  auto id = reinterpret_cast<PWCHAR>(io.Information);
  EXPECT_EQ(std::u16string(id), u"TDIT\\1");
  ExFreePool(id);
  EXPECT_EQ(QueryDeviceId(nullptr, BusQueryDeviceID, &io), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(io.Status, STATUS_INVALID_PARAMETER);
  EXPECT_EQ(UnloadDriver(driver), STATUS_SUCCESS);
}

TEST(GetOsVersionCode, TakesTheBuildsLowSixteenBitsOrFallsBackToTheWdmVersion) {
  struct Case {
    ULONG major, minor;
    bool rtlGetVersion;
    ULONG code;
  } cases[] = {
      {6, 1, true, 0x06011DB1},   // 7601
      {10, 0, true, 0x0A004A65},  // 19045
      {6, 1, false, 0x06000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + (c.rtlGetVersion ? "" : " without RtlGetVersion"));
    SetWindowsVersion(c.major, c.minor);
    if (!c.rtlGetVersion) HideSystemRoutine(u"RtlGetVersion");
    ForgetOsVersionCode();
    EXPECT_EQ(GetOsVersionCode(), c.code);
    EXPECT_EQ(GetOsVersionCode(), c.code);  // cached
    RestoreSystemRoutines();
  }
  SetWindowsVersion(6, 1);
  ForgetOsVersionCode();
}

TEST(RegistryProxy, CreatesWritesEnumeratesAndReadsValuesWhateverTheBufferHolds) {
  registry::ResetHive();
  registry::Key key = registry::RootKey();
  for (const char16_t* part : {u"Machine", u"Software"})
    ASSERT_EQ(registry::CreateKey(key, part, false, &key, nullptr), STATUS_SUCCESS);
  HANDLE handle = nullptr;
  EXPECT_EQ(RegProxyOpenKey(u"\\Registry\\Machine\\Software\\Tdit", 0, &handle), STATUS_OBJECT_NAME_NOT_FOUND);
  ASSERT_EQ(RegProxyCreateKey(u"\\Registry\\Machine\\Software\\Tdit", &handle), STATUS_SUCCESS);
  UCHAR data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(RegProxySetValue(handle, u"Mapping", REG_BINARY, data, sizeof data), STATUS_SUCCESS);
  EXPECT_EQ(RegProxySetValue(handle, u"Mapping", REG_BINARY, data, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(RegProxyFlushKey(handle), STATUS_SUCCESS);

  UCHAR part[3] = {};
  ULONG length = 0;
  EXPECT_EQ(RegProxyQueryValue(handle, u"Mapping", part, sizeof part, &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(part[0] << 16 | part[1] << 8 | part[2], 0x010203);
  EXPECT_EQ(RegProxyQueryValue(handle, u"", part, sizeof part, &length), STATUS_INVALID_PARAMETER);

  ULONG type = 0, nameLength = 0;
  WCHAR name[4] = {};
  EXPECT_EQ(RegProxyEnumValue(handle, 0, &type, name, sizeof name, &nameLength), STATUS_SUCCESS);
  EXPECT_EQ(type, static_cast<ULONG>(REG_BINARY));
  EXPECT_EQ(nameLength, 14u);  // "Mapping", cut to the buffer's 4 characters
  EXPECT_EQ(std::u16string(name, 4), u"Mapp");
  EXPECT_EQ(RegProxyEnumValue(handle, 1, &type, name, sizeof name, &nameLength), STATUS_NO_MORE_ENTRIES);
  EXPECT_EQ(RegProxyCloseKey(handle), STATUS_SUCCESS);

  EXPECT_EQ(RegProxyOpenKey(u"\\Registry\\Machine\\Software\\Tdit", 0x20000, &handle), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(RegProxyOpenKey(u"\\Registry\\Machine\\Software\\Tdit", 0, &handle), STATUS_SUCCESS);
  EXPECT_EQ(RegProxyCloseKey(handle), STATUS_SUCCESS);
  EXPECT_EQ(RegProxyCloseKey(nullptr), STATUS_INVALID_PARAMETER);
}

}  // namespace
