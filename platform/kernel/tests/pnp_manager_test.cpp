#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "platform/base/utf16_text.h"
#include "platform/base/verifier.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/pnp_syscalls.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/tests/pnp_test_drivers.h"

namespace {

using namespace platform::kernel;
using namespace platform::kernel::pnp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

constexpr char16_t kChildDeviceId[] = u"USB\\VID_1234&PID_5678";

// A test bus on the root with the function driver and its upper filter installed for the bus's
// USB\VID_1234&PID_5678 children.
class PnpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    pnp_test::LoadTestDrivers();
    ASSERT_EQ(InstallDriverForId(kChildDeviceId, DriverBinding{u"tdtfunc", {u"tdtfilt"}, {}, {}, u"Test function"}),
              STATUS_SUCCESS);
    ASSERT_EQ(pnp_test::AddTestBus(&busPath_), STATUS_SUCCESS);
    ASSERT_EQ(NtCreatePlugPlayEventQueue(&queue_), STATUS_SUCCESS);
    pnp_test::TakeLog();
  }

  void TearDown() override {
    NtClosePlugPlayEventQueue(queue_);
    EXPECT_EQ(UnplugRootDevice(busPath_), STATUS_SUCCESS);
    WaitForPnpIdle();
    DeviceNodeInfo info;
    EXPECT_FALSE(QueryDeviceNode(busPath_, &info)) << "the bus's node should be gone";
    pnp_test::UnloadTestDrivers();
  }

  // Plugs child `serial` and waits until the manager is done with it; returns its instance path.
  std::u16string PlugChild(ULONG serial = 1) {
    pnp_test::PlugChild(0x1234, 0x5678, serial);
    WaitForPnpIdle();
    DeviceNodeInfo bus;
    EXPECT_TRUE(QueryDeviceNode(busPath_, &bus));
    for (const std::u16string& child : bus.children)
      if (child.ends_with(u"&" + platform::WidenUtf8(std::to_string(serial)))) return child;
    ADD_FAILURE() << "child " << serial << " not in the tree";
    return {};
  }

  NodeState StateOf(const std::u16string& path) {
    DeviceNodeInfo info;
    return QueryDeviceNode(path, &info) ? info.state : NodeState::kReported;
  }

  std::vector<PNP_USER_EVENT> TakeEvents() {
    std::vector<PNP_USER_EVENT> events;
    PNP_USER_EVENT event;
    LARGE_INTEGER poll{};
    while (NtGetPlugPlayEvent(queue_, &poll, &event) == STATUS_SUCCESS) events.push_back(event);
    return events;
  }

  // Waits (with a deadline) for the next event.
  PNP_USER_EVENT NextEvent() {
    PNP_USER_EVENT event{};
    LARGE_INTEGER wait;
    wait.QuadPart = -10ll * 10000000ll;
    EXPECT_EQ(NtGetPlugPlayEvent(queue_, &wait, &event), STATUS_SUCCESS);
    return event;
  }

  static std::u16string InterfaceLink(const std::u16string& instancePath) {
    std::u16string link = u"\\??\\" + instancePath;
    std::replace(link.begin(), link.end(), u'\\', u'#');
    link.replace(0, 4, u"\\??\\");
    return link + u"#{6a1b9c00-2f4e-4b51-9d0e-0c5e1f6a7b01}";
  }

  NTSTATUS Open(const std::u16string& path, HANDLE* handle) {
    UNICODE_STRING name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2),
                        const_cast<PWSTR>(path.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    return NtCreateFile(handle, GENERIC_READ, &attributes, &iosb, nullptr, FILE_ATTRIBUTE_NORMAL, 0, FILE_OPEN, 0,
                        nullptr, 0);
  }

  std::u16string busPath_;
  ULONG queue_ = 0;
};

std::vector<std::string> Kinds(const std::vector<PNP_USER_EVENT>& events) {
  static const char* const names[] = {"?", "arrival", "removal", "query-remove", "query-remove-failed",
                                      "remove-pending", "remove-complete"};
  std::vector<std::string> kinds;
  for (const PNP_USER_EVENT& e : events) kinds.push_back(names[e.Kind <= 6 ? e.Kind : 0]);
  return kinds;
}

TEST_F(PnpTest, ChildIsInstalledAddedBottomUpAndStartedWithItsResources) {
  std::u16string child = PlugChild(1);
  EXPECT_TRUE(child.starts_with(std::u16string(kChildDeviceId) + u"\\")) << platform::NarrowUtf16(child);
  EXPECT_TRUE(child.ends_with(u"&0&1")) << "an instance ID that is not unique gets the bus's prefix";
  EXPECT_THAT(pnp_test::TakeLog(), ElementsAre("tdtfunc AddDevice", "tdtfilt AddDevice", "tdtfilt START",
                                               "tdtfunc START", "tdtbus-pdo START"));
  DeviceNodeInfo info;
  ASSERT_TRUE(QueryDeviceNode(child, &info));
  EXPECT_EQ(info.state, NodeState::kStarted);
  EXPECT_EQ(info.service, u"tdtfunc");
  EXPECT_EQ(info.parent, busPath_);
  EXPECT_TRUE(info.capabilities.SurpriseRemovalOK);

  pnp_test::FunctionDevice* device = pnp_test::LastFunctionDevice();
  ASSERT_NE(device, nullptr);
  for (const std::vector<UCHAR>* bytes : {&device->rawResources, &device->translatedResources}) {
    ASSERT_GE(bytes->size(), sizeof(CM_RESOURCE_LIST));
    const auto* list = reinterpret_cast<const CM_RESOURCE_LIST*>(bytes->data());
    ASSERT_EQ(list->Count, 1u);
    const CM_PARTIAL_RESOURCE_LIST& partials = list->List[0].PartialResourceList;
    ASSERT_EQ(partials.Count, 2u);
    EXPECT_EQ(partials.PartialDescriptors[0].Type, CmResourceTypeMemory);
    EXPECT_EQ(partials.PartialDescriptors[0].u.Memory.Start.QuadPart, 0xF0010000ll);
    EXPECT_EQ(partials.PartialDescriptors[0].u.Memory.Length, 0x10000u);
    EXPECT_EQ(partials.PartialDescriptors[1].Type, CmResourceTypeInterrupt);
    EXPECT_EQ(partials.PartialDescriptors[1].ShareDisposition, CmResourceShareShared);
    EXPECT_EQ(partials.PartialDescriptors[1].u.Interrupt.Level, 5u);
    EXPECT_EQ(partials.PartialDescriptors[1].u.Interrupt.Vector, 0x51u);
  }
  ULONG type = 0;
  std::vector<UCHAR> data;
  ASSERT_TRUE(ReadInstanceValue(child, u"Service", &type, &data));
  EXPECT_EQ(type, static_cast<ULONG>(REG_SZ));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2), std::u16string(u"tdtfunc", 8))
      << "a REG_SZ keeps its terminator";
  pnp_test::UnplugChild(1);
  WaitForPnpIdle();
}

TEST_F(PnpTest, InterfaceArrivalIsSeenByUserModeAndItsLinkOpensWithATail) {
  ULONG filter = 0;
  ASSERT_EQ(NtAddPlugPlayInterfaceFilter(queue_, &pnp_test::kTestInterfaceClass, &filter), STATUS_SUCCESS);
  std::u16string child = PlugChild(2);
  std::u16string name = InterfaceLink(child) + u"\\Ref0";

  PNP_USER_EVENT arrival = NextEvent();
  EXPECT_EQ(arrival.Kind, static_cast<ULONG>(PnpEventInterfaceArrival));
  EXPECT_EQ(arrival.Filter, filter);
  EXPECT_EQ(std::u16string(arrival.Name), name);
  EXPECT_TRUE(arrival.InterfaceClassGuid == pnp_test::kTestInterfaceClass);

  WCHAR list[512];
  ULONG required = 0;
  ASSERT_EQ(NtGetDeviceInterfaceList(&pnp_test::kTestInterfaceClass, nullptr, 0, list, 512, &required), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(list), name);
  EXPECT_EQ(required, name.size() + 2);
  EXPECT_EQ(NtGetDeviceInterfaceList(&pnp_test::kTestInterfaceClass, nullptr, 0, list, 4, &required),
            STATUS_BUFFER_TOO_SMALL);
  PNP_INTERFACE_INFORMATION information;
  ASSERT_EQ(NtQueryDeviceInterface(name.c_str(), &information), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(information.DeviceInstanceId), child);
  EXPECT_EQ(information.Flags, static_cast<ULONG>(PNP_INTERFACE_ACTIVE));
  WCHAR parent[256];
  ASSERT_EQ(NtGetParentDeviceInstance(child.c_str(), parent, 256, &required), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(parent), busPath_);

  struct OpenCase {
    std::u16string path;
    std::u16string fileName;
  } cases[] = {{name, u"\\Ref0"}, {InterfaceLink(child) + u"\\DISP03", u"\\DISP03"}, {InterfaceLink(child), u""}};
  for (const OpenCase& c : cases) {
    HANDLE handle = nullptr;
    ASSERT_EQ(Open(c.path, &handle), STATUS_SUCCESS) << platform::NarrowUtf16(c.path);
    EXPECT_EQ(pnp_test::LastFunctionDevice()->lastOpenName, c.fileName);
    EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
  }

  pnp_test::UnplugChild(2);
  WaitForPnpIdle();
  PNP_USER_EVENT removal = NextEvent();
  EXPECT_EQ(removal.Kind, static_cast<ULONG>(PnpEventInterfaceRemoval));
  EXPECT_EQ(std::u16string(removal.Name), name);
  HANDLE handle = nullptr;
  EXPECT_EQ(Open(name, &handle), STATUS_OBJECT_PATH_NOT_FOUND) << "the link goes with the interface";
  EXPECT_EQ(NtQueryDeviceInterface(name.c_str(), &information), STATUS_OBJECT_NAME_NOT_FOUND);
}

// A driver enables its interface while it starts: the arrival is announced once the start is
// done, so that whoever opens the interface on its arrival finds the device ready.
TEST_F(PnpTest, AnInterfaceEnabledInAStartArrivesOnceTheStartIsDone) {
  ULONG filter = 0;
  ASSERT_EQ(NtAddPlugPlayInterfaceFilter(queue_, &pnp_test::kTestInterfaceClass, &filter), STATUS_SUCCESS);
  std::promise<void> enabled;
  std::promise<void> finishStart;
  std::shared_future<void> finish = finishStart.get_future().share();
  pnp_test::Behaviour().interfaceEnabled = [&] {
    enabled.set_value();
    finish.wait_for(std::chrono::seconds(30));
  };
  pnp_test::PlugChild(0x1234, 0x5678, 11);
  ASSERT_EQ(enabled.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  std::vector<std::string> duringStart = Kinds(TakeEvents());
  finishStart.set_value();
  WaitForPnpIdle();
  pnp_test::Behaviour().interfaceEnabled = nullptr;
  EXPECT_THAT(duringStart, IsEmpty()) << "announced while the device was still starting";
  EXPECT_THAT(Kinds(TakeEvents()), ElementsAre("arrival"));
  pnp_test::UnplugChild(11);
  WaitForPnpIdle();
  EXPECT_THAT(Kinds(TakeEvents()), ElementsAre("removal"));
}

TEST_F(PnpTest, SurpriseRemovalFailsThePendingReadAndRemovesOnceTheHandleCloses) {
  std::u16string child = PlugChild(3);
  HANDLE handle = nullptr;
  ASSERT_EQ(Open(InterfaceLink(child) + u"\\Ref0", &handle), STATUS_SUCCESS);
  ULONG filter = 0;
  ASSERT_EQ(NtAddPlugPlayHandleFilter(queue_, handle, &filter), STATUS_SUCCESS);
  IO_STATUS_BLOCK iosb{};
  UCHAR buffer[8];
  ASSERT_EQ(NtReadFile(handle, nullptr, nullptr, nullptr, &iosb, buffer, sizeof buffer, nullptr, nullptr), STATUS_PENDING);
  pnp_test::TakeLog();

  pnp_test::UnplugChild(3);
  WaitForPnpIdle();
  EXPECT_EQ(iosb.Status, STATUS_DELETE_PENDING) << "the driver fails what it holds when its device goes";
  EXPECT_EQ(StateOf(child), NodeState::kSurpriseRemoved);
  EXPECT_THAT(pnp_test::TakeLog(), ElementsAre("tdtfilt SURPRISE_REMOVAL", "tdtfunc SURPRISE_REMOVAL",
                                               "tdtbus-pdo SURPRISE_REMOVAL"));
  PNP_USER_EVENT event = NextEvent();
  EXPECT_EQ(event.Kind, static_cast<ULONG>(PnpEventHandleRemoveComplete));
  EXPECT_EQ(event.Filter, filter);
  EXPECT_EQ(std::u16string(event.Name), child);

  EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
  WaitForPnpIdle();
  EXPECT_THAT(pnp_test::TakeLog(), ElementsAre("tdtfilt REMOVE", "tdtfunc REMOVE", "tdtbus-pdo REMOVE"));
  DeviceNodeInfo info;
  EXPECT_FALSE(QueryDeviceNode(child, &info));
}

// A device plugged back in while its old node still waits for a handle to close comes up under the
// same instance path once that node is removed, not beside it.
TEST_F(PnpTest, ADevicePluggedBackBeforeItsOldNodeIsRemovedWaitsForThatRemoval) {
  std::u16string child = PlugChild(12);
  HANDLE handle = nullptr;
  ASSERT_EQ(Open(InterfaceLink(child) + u"\\Ref0", &handle), STATUS_SUCCESS);
  IO_STATUS_BLOCK iosb{};
  UCHAR buffer[8];
  ASSERT_EQ(NtReadFile(handle, nullptr, nullptr, nullptr, &iosb, buffer, sizeof buffer, nullptr, nullptr), STATUS_PENDING);
  pnp_test::UnplugChild(12);
  WaitForPnpIdle();
  ASSERT_EQ(StateOf(child), NodeState::kSurpriseRemoved);
  pnp_test::TakeLog();

  pnp_test::PlugChild(0x1234, 0x5678, 12);
  WaitForPnpIdle();
  EXPECT_EQ(StateOf(child), NodeState::kSurpriseRemoved) << "the old node keeps the path while its handle is open";
  EXPECT_THAT(pnp_test::TakeLog(), IsEmpty()) << "no stack is built for the new device yet";

  EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
  WaitForPnpIdle();
  EXPECT_EQ(StateOf(child), NodeState::kStarted) << "the new device takes the path once the old node is gone";
  HANDLE again = nullptr;
  ASSERT_EQ(Open(InterfaceLink(child) + u"\\Ref0", &again), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(again), STATUS_SUCCESS);
  pnp_test::UnplugChild(12);
}

// A removal that user mode or a driver refuses is cancelled; one that both allow goes through, each
// with the handle events in Windows' order.
TEST_F(PnpTest, RequestedRemovalAsksUserModeAndDriversFirst) {
  struct Case {
    const char* name;
    bool userVeto;
    NTSTATUS driverAnswer;
    NTSTATUS expected;
    std::vector<std::string> events;
    std::vector<std::string> log;
  } cases[] = {
      {"user veto", true, STATUS_SUCCESS, STATUS_UNSUCCESSFUL, {"query-remove", "query-remove-failed"}, {}},
      {"driver veto", false, STATUS_DEVICE_BUSY, STATUS_DEVICE_BUSY, {"query-remove", "query-remove-failed"},
       {"tdtfilt QUERY_REMOVE", "tdtfunc QUERY_REMOVE", "tdtfilt CANCEL_REMOVE", "tdtfunc CANCEL_REMOVE",
        "tdtbus-pdo CANCEL_REMOVE"}},
      {"allowed", false, STATUS_SUCCESS, STATUS_SUCCESS, {"query-remove", "remove-pending", "remove-complete"},
       {"tdtfilt QUERY_REMOVE", "tdtfunc QUERY_REMOVE", "tdtbus-pdo QUERY_REMOVE", "tdtfilt REMOVE", "tdtfunc REMOVE",
        "tdtbus-pdo REMOVE"}},
  };
  std::u16string child = PlugChild(4);
  HANDLE handle = nullptr;
  ASSERT_EQ(Open(InterfaceLink(child) + u"\\Ref0", &handle), STATUS_SUCCESS);
  ULONG filter = 0;
  ASSERT_EQ(NtAddPlugPlayHandleFilter(queue_, handle, &filter), STATUS_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pnp_test::Behaviour().queryRemove = c.driverAnswer;
    pnp_test::TakeLog();
    NTSTATUS status = STATUS_PENDING;
    std::thread remover([&] { status = RequestDeviceRemoval(child); });
    PNP_USER_EVENT query = NextEvent();
    ASSERT_EQ(query.Kind, static_cast<ULONG>(PnpEventHandleQueryRemove));
    EXPECT_NE(query.Sequence, 0u);
    EXPECT_EQ(NtAnswerPlugPlayEvent(queue_, query.Sequence, c.userVeto), STATUS_SUCCESS);
    remover.join();
    EXPECT_EQ(status, c.expected);
    std::vector<PNP_USER_EVENT> events = TakeEvents();
    events.insert(events.begin(), query);
    EXPECT_EQ(Kinds(events), c.events);
    EXPECT_EQ(pnp_test::TakeLog(), c.log);
    EXPECT_EQ(NtAnswerPlugPlayEvent(queue_, query.Sequence, FALSE), STATUS_NOT_FOUND);
  }
  EXPECT_EQ(StateOf(child), NodeState::kRemoved);
  EXPECT_EQ(NtClose(handle), STATUS_SUCCESS);
  pnp_test::UnplugChild(4);
  WaitForPnpIdle();
  EXPECT_THAT(pnp_test::TakeLog(), ElementsAre("tdtbus-pdo REMOVE")) << "a removed device that goes is told again";
}

TEST_F(PnpTest, RestartStopsAndStartsAgainUnlessTheQueryIsVetoed) {
  std::u16string child = PlugChild(5);
  pnp_test::TakeLog();
  pnp_test::Behaviour().queryStop = STATUS_DEVICE_BUSY;
  EXPECT_EQ(RequestDeviceRestart(child), STATUS_DEVICE_BUSY);
  EXPECT_THAT(pnp_test::TakeLog(), ElementsAre("tdtfilt QUERY_STOP", "tdtfunc QUERY_STOP", "tdtfilt CANCEL_STOP",
                                               "tdtfunc CANCEL_STOP", "tdtbus-pdo CANCEL_STOP"));
  pnp_test::Behaviour().queryStop = STATUS_SUCCESS;
  EXPECT_EQ(RequestDeviceRestart(child), STATUS_SUCCESS);
  EXPECT_THAT(pnp_test::TakeLog(),
              ElementsAre("tdtfilt QUERY_STOP", "tdtfunc QUERY_STOP", "tdtbus-pdo QUERY_STOP", "tdtfilt STOP", "tdtfunc STOP",
                          "tdtbus-pdo STOP", "tdtfilt START", "tdtfunc START", "tdtbus-pdo START"));
  EXPECT_EQ(StateOf(child), NodeState::kStarted);
  EXPECT_EQ(SendDeviceUsageNotification(child, DeviceUsageTypePaging, true), STATUS_SUCCESS);
  EXPECT_THAT(pnp_test::TakeLog(), ElementsAre("tdtfilt USAGE", "tdtfunc USAGE", "tdtbus-pdo USAGE"));
  pnp_test::UnplugChild(5);
  WaitForPnpIdle();
}

// NUL-terminated strings one after the other.
std::u16string Strings(std::initializer_list<std::u16string_view> parts) {
  std::u16string text;
  for (std::u16string_view part : parts) {
    text += part;
    text += u'\0';
  }
  return text;
}

TEST_F(PnpTest, DevicePropertiesComeFromTheBusAndTheInstanceKey) {
  std::u16string child = PlugChild(6);
  PDEVICE_OBJECT pdo = pnp_test::LastFunctionDevice()->pdo;
  struct Case {
    DEVICE_REGISTRY_PROPERTY property;
    NTSTATUS status;
    std::u16string text;  // NUL-separated as returned
  } cases[] = {
      {DevicePropertyDeviceDescription, STATUS_SUCCESS, Strings({u"Test function"})},
      {DevicePropertyHardwareID, STATUS_SUCCESS,
       Strings({u"USB\\VID_1234&PID_5678&REV_0100", u"USB\\VID_1234&PID_5678", u""})},
      {DevicePropertyCompatibleIDs, STATUS_SUCCESS, Strings({u"USB\\Class_FF", u""})},
      {DevicePropertyEnumeratorName, STATUS_SUCCESS, Strings({u"USB"})},
      {DevicePropertyClassGuid, STATUS_SUCCESS, Strings({u"{4d36e97e-e325-11ce-bfc1-08002be10318}"})},
      {DevicePropertyUINumber, STATUS_OBJECT_NAME_NOT_FOUND, u""},
      {DevicePropertyContainerID, STATUS_INVALID_PARAMETER_2, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.property));
    WCHAR buffer[128] = {};
    ULONG length = 0;
    ASSERT_EQ(IoGetDeviceProperty(pdo, c.property, sizeof buffer, buffer, &length), c.status);
    if (c.status != STATUS_SUCCESS) continue;
    EXPECT_EQ(std::u16string(buffer, length / 2), c.text);
    ULONG needed = 0;
    EXPECT_EQ(IoGetDeviceProperty(pdo, c.property, 2, buffer, &needed), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(needed, length);
  }
  ULONG address = 0, length = 0;
  EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyAddress, sizeof address, &address, &length), STATUS_SUCCESS);
  EXPECT_EQ(address, 6u);
  EXPECT_EQ(IoGetDeviceProperty(IoGetAttachedDevice(pdo), DevicePropertyAddress, sizeof address, &address, &length),
            STATUS_INVALID_DEVICE_REQUEST)
      << "only a PDO has properties";
  pnp_test::UnplugChild(6);
  WaitForPnpIdle();
}

TEST_F(PnpTest, DeviceRegistryKeysAreTheHardwareAndDriverKeys) {
  std::u16string child = PlugChild(8);
  PDEVICE_OBJECT pdo = pnp_test::LastFunctionDevice()->pdo;
  struct Case {
    ULONG type;
    std::u16string path;  // below \Registry
  } cases[] = {
      {PLUGPLAY_REGKEY_DEVICE, u"Machine\\System\\CurrentControlSet\\Enum\\" + child + u"\\Device Parameters"},
      {PLUGPLAY_REGKEY_DRIVER,
       u"Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e97e-e325-11ce-bfc1-08002be10318}\\0001"},  // the bus has 0000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    HANDLE key = nullptr;
    ASSERT_EQ(IoOpenDeviceRegistryKey(pdo, c.type, KEY_ALL_ACCESS, &key), STATUS_SUCCESS);
    UNICODE_STRING name = RTL_CONSTANT_STRING(u"Setting");
    ULONG one = 1;
    EXPECT_EQ(ZwSetValueKey(key, &name, 0, REG_DWORD, &one, sizeof one), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    registry::Key written;
    ASSERT_EQ(registry::OpenKey(registry::RootKey(), c.path, &written), STATUS_SUCCESS);
    registry::Value value;
    EXPECT_EQ(registry::QueryValue(written, u"Setting", &value), STATUS_SUCCESS);
  }
  HANDLE key = nullptr;
  EXPECT_EQ(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_CURRENT_HWPROFILE, KEY_READ, &key), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(IoOpenDeviceRegistryKey(IoGetAttachedDevice(pdo), PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key),
            STATUS_INVALID_DEVICE_REQUEST);
  pnp_test::UnplugChild(8);
  WaitForPnpIdle();
}

TEST_F(PnpTest, AChildWithoutAnInstalledDriverStaysWithItsProblem) {
  pnp_test::PlugChild(0x9999, 0x0001, 7);
  WaitForPnpIdle();
  DeviceNodeInfo bus;
  ASSERT_TRUE(QueryDeviceNode(busPath_, &bus));
  ASSERT_EQ(bus.children.size(), 1u);
  DeviceNodeInfo info;
  ASSERT_TRUE(QueryDeviceNode(bus.children[0], &info));
  EXPECT_EQ(info.state, NodeState::kNoDriver);
  EXPECT_EQ(info.problem, kProblemFailedInstall);
  pnp_test::TakeLog();
  pnp_test::UnplugChild(7);
  WaitForPnpIdle();
  EXPECT_THAT(pnp_test::TakeLog(), ElementsAre("tdtbus-pdo REMOVE"));
}

}  // namespace
