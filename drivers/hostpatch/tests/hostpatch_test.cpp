// The host-controller patch driver against registry fixtures: which controller instances get the
// link-power value, how the walk ends, and the device that answers every request.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <wdm.h>

#include "platform/base/debug_log.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pool_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_control.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace {

using namespace platform::kernel;

const std::u16string kPci = u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\PCI";
constexpr char16_t kService[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\hostpatch64";

const std::u16string kNec1 = u"VEN_1033&DEV_0194&SUBSYS_00000000&REV_03\\4&1A2B3C4D&0&00E4";
const std::u16string kNec2 = u"VEN_1033&DEV_0194&SUBSYS_00000000&REV_03\\4&55AA0101&0&00E5";
const std::u16string kAmdLowerCase = u"ven_1022&dev_7812&subsys_78121022\\3&11583659&0&80";
const std::u16string kOtherDigit = u"VEN_1033&DEV_0195&SUBSYS_00000000\\4&1&0&00E4";
const std::u16string kOtherVendor = u"VEN_8086&DEV_1E31&SUBSYS_00000000\\3&11583659&0&A0";
const std::u16string kShortName = u"VEN_1022&DEV_781\\3&0";

void CreateKey(const std::u16string& path) {
  HANDLE key = nullptr;
  ASSERT_EQ(OpenKeyByPath(path, KEY_ALL_ACCESS, KeyPathCreation::kCreateAll, &key), STATUS_SUCCESS);
  ZwClose(key);
}

// The value the driver wrote under the instance's "Device Parameters"; nothing when none.
std::optional<ULONG> PatchedValue(const std::u16string& instance) {
  HANDLE key = nullptr;
  if (!NT_SUCCESS(OpenKeyByPath(kPci + u"\\" + instance + u"\\Device Parameters", KEY_READ,
                                KeyPathCreation::kOpenExisting, &key)))
    return std::nullopt;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"DisableSSLinkPM");
  alignas(8) UCHAR buffer[64];
  ULONG length = 0;
  NTSTATUS status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length);
  ZwClose(key);
  if (!NT_SUCCESS(status)) return std::nullopt;
  auto* value = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
  EXPECT_EQ(value->Type, static_cast<ULONG>(REG_DWORD));
  EXPECT_EQ(value->DataLength, sizeof(ULONG));
  ULONG data;
  std::memcpy(&data, value->Data, sizeof data);
  return data;
}

class HostPatchTest : public ::testing::Test {
 protected:
  void SetUp() override { registry::ResetHive(); }
  void TearDown() override {
    if (driver != nullptr) { EXPECT_EQ(UnloadDriver(driver), STATUS_SUCCESS); }  // with its leak checks
    ClearSubkeyEnumerationFailure();
    Pool::ClearInjectedFailures();
  }
  NTSTATUS Load() { return LoadDriver(u"hostpatch64", DriverEntry, kService, &driver); }

  PDRIVER_OBJECT driver = nullptr;
};

struct Fixture {
  const char* what;
  std::vector<std::u16string> instances;  // device key \ instance key, created first
  std::function<void()> before;           // faults, set before the driver loads
  std::vector<std::u16string> patched;
};

TEST_F(HostPatchTest, EveryInstanceOfBothControllerModelsGetsTheValueAndNothingElse) {
  const std::vector<std::u16string> all = {kNec1, kNec2, kAmdLowerCase, kOtherDigit, kOtherVendor, kShortName};
  std::vector<std::u16string> withTooLongName = all;  // first in name order, too long for the walk's buffer
  withTooLongName.push_back(u"VEN_1000&" + std::u16string(300, u'A') + u"\\3&0");
  const Fixture fixtures[] = {
      {"both models, one with two instances, matched in any letter case", all, nullptr, {kNec1, kNec2, kAmdLowerCase}},
      {"neither model", {kOtherDigit, kOtherVendor, kShortName}, nullptr, {}},
      {"no PCI enumeration at all", {}, nullptr, {}},
      {"an enumeration error ends the walk where it met it", all,
       [] { FailSubkeyEnumeration(kPci, 2, STATUS_INSUFFICIENT_RESOURCES); },
       {kAmdLowerCase}},  // in name order the short name, then this one, then the others
      {"an error on every entry ends it at once", all,
       [] { FailSubkeyEnumeration(kPci, 0, STATUS_INSUFFICIENT_RESOURCES); }, {}},
      {"an instance enumeration error ends that device's instances only", all,
       [] { FailSubkeyEnumeration(kPci + u"\\VEN_1033&DEV_0194&SUBSYS_00000000&REV_03", 1, STATUS_INVALID_PARAMETER); },
       {kNec1, kAmdLowerCase}},
      {"a name too long for the buffer is skipped", withTooLongName, nullptr, {kNec1, kNec2, kAmdLowerCase}},
      {"a registry that answers every entry as too long ends the walk", all,
       [] { FailSubkeyEnumeration(kPci, 0, STATUS_BUFFER_OVERFLOW); }, {}},
      {"a buffer that cannot be allocated ends the patch", all,
       [] { Pool::FailAllocationsWithTag(TD_POOL_TAG('1', '0', '0', '3'), 1); }, {}},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.what);
    registry::ResetHive();
    for (const std::u16string& instance : f.instances) CreateKey(kPci + u"\\" + instance);
    if (f.before) f.before();
    ASSERT_EQ(Load(), STATUS_SUCCESS);
    for (const std::u16string& instance : all) {
      bool wanted = std::find(f.patched.begin(), f.patched.end(), instance) != f.patched.end();
      std::optional<ULONG> value = PatchedValue(instance);
      EXPECT_EQ(value.has_value(), wanted) << std::string(instance.begin(), instance.end());
      if (value) { EXPECT_EQ(*value, 1u); }
    }
    ASSERT_EQ(UnloadDriver(driver), STATUS_SUCCESS);
    driver = nullptr;
    ClearSubkeyEnumerationFailure();
    Pool::ClearInjectedFailures();
  }
}

TEST_F(HostPatchTest, TheDeviceAnswersOpenCloseCleanupAndEveryIoControlWithSuccess) {
  ASSERT_EQ(Load(), STATUS_SUCCESS);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\HOSTPATCH");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE file = nullptr;
  IO_STATUS_BLOCK io{};
  ASSERT_EQ(ZwCreateFile(&file, GENERIC_READ | GENERIC_WRITE, &attributes, &io, nullptr, 0, 0, FILE_OPEN, 0, nullptr, 0),
            STATUS_SUCCESS);
  for (ULONG code : {0x00220000u, 0x0022E004u, 0x12345678u}) {
    UCHAR in[8] = {1, 2, 3}, out[8] = {};
    io = {};
    EXPECT_EQ(ZwDeviceIoControlFile(file, nullptr, nullptr, nullptr, &io, code, in, sizeof in, out, sizeof out),
              STATUS_SUCCESS)
        << std::hex << code;
    EXPECT_EQ(io.Status, STATUS_SUCCESS);
  }
  EXPECT_EQ(ZwClose(file), STATUS_SUCCESS);  // cleanup and close

  ASSERT_EQ(UnloadDriver(driver), STATUS_SUCCESS);  // the device goes with the driver
  driver = nullptr;
  EXPECT_EQ(ZwCreateFile(&file, GENERIC_READ, &attributes, &io, nullptr, 0, 0, FILE_OPEN, 0, nullptr, 0),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

NTSTATUS NTAPI TakeTheDeviceName(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\HOSTPATCH");
  PDEVICE_OBJECT device = nullptr;
  driver->DriverUnload = [](PDRIVER_OBJECT d) NTAPI { IoDeleteDevice(d->DeviceObject); };
  return IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
}

TEST_F(HostPatchTest, ADeviceThatCannotBeCreatedFailsTheLoadWithItsStatusAndSaysSo) {
  PDRIVER_OBJECT squatter = nullptr;
  ASSERT_EQ(LoadDriver(u"squatter", TakeTheDeviceName, u"", &squatter), STATUS_SUCCESS);
  CreateKey(kPci + u"\\" + kNec1);
  platform::DebugLog::Clear();
  EXPECT_EQ(Load(), STATUS_OBJECT_NAME_COLLISION);
  driver = nullptr;
  EXPECT_TRUE(platform::DebugLog::Contains("ERROR IoCreateDevice -> \\Device\\HOSTPATCH - c0000035\n"));
  EXPECT_FALSE(PatchedValue(kNec1).has_value());
  EXPECT_EQ(UnloadDriver(squatter), STATUS_SUCCESS);
}

}  // namespace
