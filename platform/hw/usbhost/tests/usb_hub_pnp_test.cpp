// The root hub in the Plug and Play tree: the device on its port is reported as the hub's child,
// gets its identifiers and capabilities asked, a function driver's stack started on it, and a
// surprise removal and removal when it leaves.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <wdm.h>

#include "platform/hw/cable/cable_socket.h"
#include "platform/hw/usbhost/usb_root_hub.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "testkit/forward_and_wait.h"
#include "testkit/scripted_usb_device.h"
#include "testkit/urb_client.h"

namespace platform::usbhost {
namespace {

using namespace platform::kernel;
using namespace platform::kernel::pnp;

constexpr auto kDeadline = std::chrono::seconds(20);
constexpr char16_t kDeviceId[] = u"USB\\VID_10B5&PID_3380";
constexpr char16_t kInstancePath[] = u"USB\\VID_10B5&PID_3380\\SN0001";

// A function driver for the device: it logs the Plug and Play requests it sees and, once started,
// selects the configuration through the stack.
struct FunctionLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> entries;
  NTSTATUS configured = STATUS_PENDING;
  void Add(const std::string& entry) {
    std::lock_guard lock(mutex);
    entries.push_back(entry);
    changed.notify_all();
  }
  bool WaitFor(const std::string& entry) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kDeadline,
                            [&] { return std::find(entries.begin(), entries.end(), entry) != entries.end(); });
  }
};
FunctionLog functionLog;

struct FunctionExtension {
  PDEVICE_OBJECT lower;
};

NTSTATUS NTAPI FunctionPnp(PDEVICE_OBJECT device, PIRP irp) {
  auto* extension = static_cast<FunctionExtension*>(device->DeviceExtension);
  PDEVICE_OBJECT lower = extension->lower;
  UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  if (minor == IRP_MN_START_DEVICE) {
    NTSTATUS status = tdlink::testing::ForwardAndWait(lower, irp);
    std::map<UCHAR, USBD_PIPE_HANDLE> pipes;
    functionLog.configured = testing::SelectFirstConfiguration(lower, &pipes);
    functionLog.Add("START");
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
  }
  if (minor == IRP_MN_SURPRISE_REMOVAL) functionLog.Add("SURPRISE_REMOVAL");
  IoSkipCurrentIrpStackLocation(irp);
  NTSTATUS status = IoCallDriver(lower, irp);
  if (minor == IRP_MN_REMOVE_DEVICE) {
    IoDetachDevice(lower);
    IoDeleteDevice(device);
    functionLog.Add("REMOVE");
  }
  return status;
}

NTSTATUS NTAPI FunctionAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(FunctionExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  static_cast<FunctionExtension*>(device->DeviceExtension)->lower = IoAttachDeviceToDeviceStack(device, pdo);
  device->Flags |= DO_POWER_PAGABLE;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

VOID NTAPI FunctionUnload(PDRIVER_OBJECT) {}

NTSTATUS NTAPI FunctionEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverExtension->AddDevice = FunctionAddDevice;
  driver->MajorFunction[IRP_MJ_PNP] = FunctionPnp;
  driver->DriverUnload = FunctionUnload;
  return STATUS_SUCCESS;
}

class HubPnpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    {
      std::lock_guard lock(functionLog.mutex);
      functionLog.entries.clear();
      functionLog.configured = STATUS_PENDING;
    }
    ASSERT_EQ(LoadDriver(u"usbtestfn", FunctionEntry, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\usbtestfn",
                         &function_),
              STATUS_SUCCESS);
    ASSERT_EQ(InstallDriverForId(kDeviceId, DriverBinding{u"usbtestfn", {}, {}, {}, u"Link device"}), STATUS_SUCCESS);
    auto [hostFd, deviceFd] = cable::CableSocketPair();
    device_ = std::make_unique<testing::ScriptedUsbDevice>(
        deviceFd, cable::UsbSpeed::Super,
        testing::VendorDevice(cable::UsbSpeed::Super, {{0x81, 1024}, {0x02, 1024}}));
    UsbRootHubSettings settings;
    settings.plugAndPlay = true;
    hub_ = std::make_unique<UsbRootHub>(hostFd, settings);
    device_->Connect();
  }
  void TearDown() override {
    hub_.reset();
    device_.reset();
    EXPECT_EQ(UnloadDriver(function_), STATUS_SUCCESS);
  }

  PDRIVER_OBJECT function_ = nullptr;
  std::unique_ptr<testing::ScriptedUsbDevice> device_;
  std::unique_ptr<UsbRootHub> hub_;
};

std::vector<std::u16string> MultiSz(const std::vector<UCHAR>& bytes) {
  std::vector<std::u16string> strings;
  std::u16string current;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (c != 0) {
      current.push_back(c);
    } else if (!current.empty()) {
      strings.push_back(current);
      current.clear();
    }
  }
  return strings;
}

TEST_F(HubPnpTest, TheDeviceOnThePortIsTheHubsChildWithItsIdsAndItsDriverStarted) {
  ASSERT_TRUE(functionLog.WaitFor("START"));
  EXPECT_EQ(functionLog.configured, STATUS_SUCCESS);
  EXPECT_TRUE(device_->WaitForRequest("00 09 0001"));
  WaitForPnpIdle();
  DeviceNodeInfo hub;
  ASSERT_TRUE(QueryDeviceNode(hub_->InstancePath(), &hub));
  EXPECT_EQ(hub.service, u"usbhub");
  ASSERT_EQ(hub.children, std::vector<std::u16string>{kInstancePath});
  DeviceNodeInfo node;
  ASSERT_TRUE(QueryDeviceNode(kInstancePath, &node));
  EXPECT_EQ(node.state, NodeState::kStarted);
  EXPECT_EQ(node.service, u"usbtestfn");
  EXPECT_TRUE(node.capabilities.Removable);
  EXPECT_TRUE(node.capabilities.UniqueID);
  EXPECT_EQ(node.capabilities.Address, 1u);
  EXPECT_EQ(node.capabilities.DeviceState[PowerSystemWorking], PowerDeviceD0);
  EXPECT_EQ(node.capabilities.DeviceState[PowerSystemSleeping3], PowerDeviceD3);
  struct Case {
    DEVICE_REGISTRY_PROPERTY property;
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {DevicePropertyHardwareID, {u"USB\\VID_10B5&PID_3380&REV_0AB0", u"USB\\VID_10B5&PID_3380"}},
      {DevicePropertyCompatibleIDs, {u"USB\\Class_FF&SubClass_00&Prot_00", u"USB\\Class_FF&SubClass_00", u"USB\\Class_FF"}},
  };
  for (const Case& c : cases) {
    std::vector<UCHAR> buffer(512);
    ULONG length = 0;
    ASSERT_EQ(IoGetDeviceProperty(node.pdo, c.property, static_cast<ULONG>(buffer.size()), buffer.data(), &length),
              STATUS_SUCCESS);
    buffer.resize(length);
    EXPECT_EQ(MultiSz(buffer), c.expected);
  }
}

TEST_F(HubPnpTest, ADeviceThatLeavesIsSurpriseRemovedAndItsNodeGoes) {
  ASSERT_TRUE(functionLog.WaitFor("START"));
  PDEVICE_OBJECT pdo = hub_->WaitForDevice(kDeadline);
  ASSERT_NE(pdo, nullptr);
  device_->Port().Disconnect();
  ASSERT_TRUE(functionLog.WaitFor("REMOVE"));
  WaitForPnpIdle();
  {
    std::lock_guard lock(functionLog.mutex);
    EXPECT_EQ(functionLog.entries, (std::vector<std::string>{"START", "SURPRISE_REMOVAL", "REMOVE"}));
  }
  DeviceNodeInfo node;
  EXPECT_FALSE(QueryDeviceNode(kInstancePath, &node));
  DeviceNodeInfo hub;
  ASSERT_TRUE(QueryDeviceNode(hub_->InstancePath(), &hub));
  EXPECT_TRUE(hub.children.empty());

  // Plugged in again, it is enumerated, reported and started anew.
  {
    std::lock_guard lock(functionLog.mutex);
    functionLog.entries.clear();
  }
  device_->Connect();
  ASSERT_TRUE(functionLog.WaitFor("START"));
  EXPECT_TRUE(hub_->WaitForDevice(kDeadline) != nullptr);
}

}  // namespace
}  // namespace platform::usbhost
