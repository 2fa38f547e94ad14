// Device information sets and device-node handles over a test bus whose children's function
// driver registers and enables an interface with a reference string.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/string_list.h"
#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/tests/pnp_test_drivers.h"
#include "platform/win32/cfgmgr32/config_manager_control.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/kernel32/handle_table.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/setupapi/device_info_set.h"

namespace {

using namespace platform::kernel;
using namespace platform::kernel::pnp;
using ::testing::ElementsAre;

// {7d3a0c51-8e2b-4f60-a1d4-5b9c0e7f2a13}: the setup class the test function driver installs with.
DEFINE_GUID(kTestSetupClass, 0x7d3a0c51, 0x8e2b, 0x4f60, 0xa1, 0xd4, 0x5b, 0x9c, 0x0e, 0x7f, 0x2a, 0x13);
constexpr char16_t kTestSetupClassText[] = u"{7D3A0C51-8E2B-4F60-A1D4-5B9C0E7F2A13}";

class DeviceInfoSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    pnp_test::LoadTestDrivers();
    ASSERT_EQ(InstallDriverForId(u"ROOT\\TDTBUS", DriverBinding{u"tdtbus", {}, {}, {}, u"Test bus"}), STATUS_SUCCESS);
    ASSERT_EQ(InstallDriverForId(u"USB\\VID_1234&PID_5678",
                                 DriverBinding{u"tdtfunc", {u"tdtfilt"}, {}, kTestSetupClassText, u"Test function"}),
              STATUS_SUCCESS);
    RootDeviceTraits traits;
    traits.deviceId = u"ROOT\\TDTBUS";
    traits.instanceId = u"0000";
    traits.hardwareIds = {u"ROOT\\TDTBUS"};
    ASSERT_EQ(AddRootDevice(traits, &bus_), STATUS_SUCCESS);
    pnp_test::PlugChild(0x1234, 0x5678, 1);
    WaitForPnpIdle();
    DeviceNodeInfo info;
    ASSERT_TRUE(QueryDeviceNode(bus_, &info));
    ASSERT_EQ(info.children.size(), 1u);
    child_ = info.children[0];
    handles_ = platform::win32::HandleTable::OpenCount();
  }

  void TearDown() override {
    EXPECT_EQ(platform::win32::HandleTable::OpenCount(), handles_) << "a set or key was left open";
    EXPECT_EQ(UnplugRootDevice(bus_), STATUS_SUCCESS);
    WaitForPnpIdle();
    pnp_test::UnloadTestDrivers();
  }

  static SP_DEVICE_INTERFACE_DATA InterfaceData() {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    return data;
  }
  static SP_DEVINFO_DATA DeviceData() {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    return data;
  }

  // The instance ids of a set's devices.
  static std::vector<std::u16string> DeviceIds(HDEVINFO set) {
    std::vector<std::u16string> ids;
    SP_DEVINFO_DATA data = DeviceData();
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) ids.push_back(IdOf(data.DevInst));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    return ids;
  }

  static std::u16string IdOf(DEVINST devInst) {
    WCHAR id[MAX_DEVICE_ID_LEN + 1];
    EXPECT_EQ(CM_Get_Device_IDW(devInst, id, MAX_DEVICE_ID_LEN + 1, 0), CR_SUCCESS);
    return id;
  }

  std::u16string ExpectedPath() const {
    std::u16string path = u"\\\\?\\" + child_;
    for (size_t i = 4; i < path.size(); ++i)
      if (path[i] == u'\\') path[i] = u'#';
    return path + u"#{6a1b9c00-2f4e-4b51-9d0e-0c5e1f6a7b01}\\" + pnp_test::kTestReference;
  }

  std::u16string bus_, child_;
  size_t handles_ = 0;
};

TEST_F(DeviceInfoSetTest, FindsTheInterfaceADriverRegisteredWithItsPathAndDevice) {
  HDEVINFO set = SetupDiGetClassDevsW(&pnp_test::kTestInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA iface = InterfaceData();
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &pnp_test::kTestInterfaceClass, 0, &iface));
  EXPECT_EQ(iface.InterfaceClassGuid, pnp_test::kTestInterfaceClass);
  EXPECT_EQ(iface.Flags, static_cast<DWORD>(SPINT_ACTIVE));

  // The size first, with the device filled in already, then the path.
  DWORD required = 0;
  SP_DEVINFO_DATA device = DeviceData();
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &required, &device));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  const std::u16string expected = ExpectedPath();
  EXPECT_EQ(required, 4 + (expected.size() + 1) * sizeof(WCHAR));
  std::vector<BYTE> buffer(required);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, nullptr, nullptr));
  EXPECT_EQ(std::u16string(detail->DevicePath), expected);
  HANDLE file = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  EXPECT_EQ(pnp_test::LastFunctionDevice()->lastOpenName, u"\\" + std::u16string(pnp_test::kTestReference))
      << "the open reaches the driver with the reference string";
  EXPECT_TRUE(CloseHandle(file));

  EXPECT_EQ(IdOf(device.DevInst), child_);
  EXPECT_EQ(device.ClassGuid, kTestSetupClass);
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &pnp_test::kTestInterfaceClass, 1, &iface));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, &device, &pnp_test::kTestInterfaceClass, 0, &iface))
      << "the device's own interfaces";
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(DeviceInfoSetTest, ParentsLeadThroughTheBusToTheRoot) {
  HDEVINFO set = SetupDiGetClassDevsW(&kTestSetupClass, nullptr, nullptr, DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA device = DeviceData();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
  DEVINST parent = 0, root = 0, none = 0;
  ASSERT_EQ(CM_Get_Parent(&parent, device.DevInst, 0), CR_SUCCESS);
  EXPECT_EQ(IdOf(parent), bus_);
  ASSERT_EQ(CM_Get_Parent(&root, parent, 0), CR_SUCCESS);
  EXPECT_EQ(IdOf(root), u"HTREE\\ROOT\\0");
  EXPECT_EQ(CM_Get_Parent(&none, root, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  DEVINST again = 0;
  ASSERT_EQ(CM_Get_Parent(&again, device.DevInst, 0), CR_SUCCESS);
  EXPECT_EQ(again, parent) << "one handle per device instance";
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DeviceInfoSetTest, DeviceNodeCallsRefuseBadArguments) {
  WCHAR id[MAX_DEVICE_ID_LEN + 1];
  DEVINST parent = 0;
  const DEVINST child = platform::win32::DevInstOf(child_);
  EXPECT_EQ(CM_Get_Parent(&parent, 0, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
  EXPECT_EQ(CM_Get_Parent(&parent, 0x7FFFFFFF, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
  EXPECT_EQ(CM_Get_Parent(nullptr, child, 0), static_cast<CONFIGRET>(CR_INVALID_POINTER));
  EXPECT_EQ(CM_Get_Parent(&parent, child, 1), static_cast<CONFIGRET>(CR_INVALID_FLAG));
  EXPECT_EQ(CM_Get_Device_IDW(child, nullptr, 10, 0), static_cast<CONFIGRET>(CR_INVALID_POINTER));
  // Room for the id but not its terminator: nothing written.
  id[0] = u'x';
  EXPECT_EQ(CM_Get_Device_IDW(child, id, static_cast<ULONG>(child_.size()), 0), static_cast<CONFIGRET>(CR_BUFFER_SMALL));
  EXPECT_EQ(id[0], u'x');
  EXPECT_EQ(CM_Get_Device_IDW(child, id, static_cast<ULONG>(child_.size() + 1), 0), static_cast<CONFIGRET>(CR_SUCCESS));
}

TEST_F(DeviceInfoSetTest, DetailCallChecksItsBuffers) {
  HDEVINFO set = SetupDiGetClassDevsW(&pnp_test::kTestInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  HDEVINFO other = SetupDiGetClassDevsW(&pnp_test::kTestInterfaceClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA iface = InterfaceData(), foreign = InterfaceData();
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &pnp_test::kTestInterfaceClass, 0, &iface));
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(other, nullptr, &pnp_test::kTestInterfaceClass, 0, &foreign));
  SP_DEVICE_INTERFACE_DATA badSize = iface;
  badSize.cbSize = 28;
  alignas(8) BYTE buffer[1024] = {};
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer);
  const DWORD needed = static_cast<DWORD>(4 + (ExpectedPath().size() + 1) * sizeof(WCHAR));
  struct Case {
    const char* what;
    PSP_DEVICE_INTERFACE_DATA iface;
    DWORD cbSize;  // 0: no buffer
    DWORD size;
    DWORD error;
  } cases[] = {
      {"x86 cbSize", &iface, 6, sizeof buffer, ERROR_INVALID_USER_BUFFER},
      {"whole-struct cbSize", &iface, 12, sizeof buffer, ERROR_INVALID_USER_BUFFER},
      {"no buffer with a size", &iface, 0, 16, ERROR_INVALID_USER_BUFFER},
      {"buffer smaller than the header", &iface, 8, 6, ERROR_INVALID_USER_BUFFER},
      {"one byte short", &iface, 8, needed - 1, ERROR_INSUFFICIENT_BUFFER},
      {"another set's interface", &foreign, 8, sizeof buffer, ERROR_INVALID_PARAMETER},
      {"interface data of a wrong size", &badSize, 8, sizeof buffer, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    detail->cbSize = c.cbSize;
    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, c.iface, c.cbSize == 0 ? nullptr : detail, c.size, &required, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    if (c.error == ERROR_INSUFFICIENT_BUFFER) { EXPECT_EQ(required, needed); }
  }
  detail->cbSize = 8;
  EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, needed, nullptr, nullptr));
  SetupDiDestroyDeviceInfoList(set);
  SetupDiDestroyDeviceInfoList(other);
}

TEST_F(DeviceInfoSetTest, ADisabledInterfaceIsListedOnlyWithoutPresent) {
  ASSERT_EQ(IoSetDeviceInterfaceState(&pnp_test::LastFunctionDevice()->interfaceName, FALSE), STATUS_SUCCESS);
  for (DWORD flags : {DWORD{DIGCF_PRESENT | DIGCF_DEVICEINTERFACE}, DWORD{DIGCF_DEVICEINTERFACE}}) {
    const bool present = (flags & DIGCF_PRESENT) != 0;
    SCOPED_TRACE(present ? "present" : "all");
    HDEVINFO set = SetupDiGetClassDevsW(&pnp_test::kTestInterfaceClass, nullptr, nullptr, flags);
    SP_DEVICE_INTERFACE_DATA iface = InterfaceData();
    EXPECT_EQ(SetupDiEnumDeviceInterfaces(set, nullptr, &pnp_test::kTestInterfaceClass, 0, &iface), present ? FALSE : TRUE);
    if (present) EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    else EXPECT_EQ(iface.Flags, 0u);
    SetupDiDestroyDeviceInfoList(set);
  }
  ASSERT_EQ(IoSetDeviceInterfaceState(&pnp_test::LastFunctionDevice()->interfaceName, TRUE), STATUS_SUCCESS);
}

TEST_F(DeviceInfoSetTest, SetsSelectByClassEnumeratorAndPresence) {
  struct Case {
    const char* what;
    const GUID* classGuid;
    const char16_t* enumerator;
    DWORD flags;
    std::vector<std::u16string> ids;
  } cases[] = {
      {"all classes", nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, {bus_, child_}},
      {"one setup class", &kTestSetupClass, nullptr, DIGCF_PRESENT, {child_}},
      {"one enumerator", nullptr, u"root", DIGCF_ALLCLASSES | DIGCF_PRESENT, {bus_}},
      {"interfaces of every class", nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE, {child_}},
      {"interfaces of one device", &pnp_test::kTestInterfaceClass, child_.c_str(), DIGCF_DEVICEINTERFACE, {child_}},
      {"interfaces of another device", &pnp_test::kTestInterfaceClass, bus_.c_str(), DIGCF_DEVICEINTERFACE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HDEVINFO set = SetupDiGetClassDevsW(c.classGuid, c.enumerator, nullptr, c.flags);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeviceIds(set), c.ids);
    SetupDiDestroyDeviceInfoList(set);
  }
}

TEST_F(DeviceInfoSetTest, AnUnpluggedDeviceStaysInTheRegistrysSetOnly) {
  pnp_test::UnplugChild(1);
  WaitForPnpIdle();
  for (DWORD flags : {DWORD{DIGCF_PRESENT}, DWORD{0}}) {
    HDEVINFO set = SetupDiGetClassDevsW(&kTestSetupClass, nullptr, nullptr, flags);
    EXPECT_EQ(DeviceIds(set), flags == 0 ? std::vector<std::u16string>{child_} : std::vector<std::u16string>{});
    SetupDiDestroyDeviceInfoList(set);
  }
}

TEST_F(DeviceInfoSetTest, PropertiesComeFromTheInstanceKey) {
  HDEVINFO set = SetupDiGetClassDevsW(&kTestSetupClass, nullptr, nullptr, DIGCF_PRESENT);
  SP_DEVINFO_DATA device = DeviceData();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
  auto property = [&](DWORD code, DWORD* type) {
    BYTE buffer[512];
    DWORD required = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, code, type, buffer, sizeof buffer, &required)) return std::u16string();
    std::u16string text(required / sizeof(WCHAR), u'\0');
    std::memcpy(text.data(), buffer, text.size() * sizeof(WCHAR));
    return text;
  };
  DWORD type = 0;
  EXPECT_EQ(property(SPDRP_SERVICE, &type), std::u16string(u"tdtfunc", 8));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_THAT(platform::SplitStrings(property(SPDRP_HARDWAREID, &type)), ::testing::Contains(u"USB\\VID_1234&PID_5678"));
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_THAT(platform::SplitStrings(property(SPDRP_UPPERFILTERS, &type)), ElementsAre(u"tdtfilt"));
  EXPECT_EQ(property(SPDRP_ENUMERATOR_NAME, &type), std::u16string(u"USB", 4));

  struct Case {
    const char* what;
    DWORD property;
    PBYTE buffer;
    DWORD size;
    DWORD error;
  } cases[] = {
      {"a property the device lacks", SPDRP_FRIENDLYNAME, nullptr, 0, ERROR_INVALID_DATA},
      {"past the last property", SPDRP_MAXIMUM_PROPERTY, nullptr, 0, ERROR_INVALID_REG_PROPERTY},
      {"no buffer with a size", SPDRP_SERVICE, nullptr, 4, ERROR_INVALID_USER_BUFFER},
      {"the size only", SPDRP_SERVICE, nullptr, 0, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &device, c.property, nullptr, c.buffer, c.size, &required));
    EXPECT_EQ(GetLastError(), c.error);
    if (c.error == ERROR_INSUFFICIENT_BUFFER) { EXPECT_EQ(required, 8 * sizeof(WCHAR)); }
  }
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DeviceInfoSetTest, SetCallsRefuseBadArguments) {
  SetLastError(0);
  EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetupDiGetClassDevsW(&kTestSetupClass, nullptr, nullptr, 0x100), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);

  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  SP_DEVINFO_DATA device = DeviceData();
  device.cbSize = 28;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &device));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  SP_DEVICE_INTERFACE_DATA iface = InterfaceData();
  iface.cbSize = 28;
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &pnp_test::kTestInterfaceClass, 0, &iface));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
