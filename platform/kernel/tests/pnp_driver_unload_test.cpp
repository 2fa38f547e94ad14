// Drivers the Plug and Play manager loads from the computer's image go when their last device
// object goes: a device deleted while a completion routine set with IoSetCompletionRoutineEx still
// holds it keeps its driver's image loaded until the routine has returned.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <wdm.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/base/debug_log.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/machine/install_step.h"
#include "platform/machine/installation_image.h"
#include "testkit/driver_unload_wait.h"
#include "testkit/pass_through_filter.h"
#include "testkit/temp_drives.h"
#include "build_tree_path.h"

namespace platform::kernel {
namespace {

using ::testing::ElementsAre;

constexpr char16_t kDeviceId[] = u"ROOT\\TDLATE";
constexpr char16_t kHolderService[] = u"tdlatelo";

// ---- The lower filter: it keeps every internal request sent to it until the test completes it --

std::mutex heldLock;
std::vector<PIRP> held;

NTSTATUS NTAPI HolderKeep(PDEVICE_OBJECT, PIRP irp) {
  IoMarkIrpPending(irp);
  std::lock_guard<std::mutex> guard(heldLock);
  held.push_back(irp);
  return STATUS_PENDING;
}

NTSTATUS NTAPI HolderEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  tdlink::testing::InitializePassThroughFilter(driver);
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = HolderKeep;
  return STATUS_SUCCESS;
}

// ---- Fixture ------------------------------------------------------------------------------------

// tdlate.sys installed for ROOT\TDLATE above the holding filter.
class PnpDriverUnloadTest : public win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    registry::ResetHive();
    machine::ConnectKernelToDriveMap();
    std::filesystem::path image = C("Windows/System32/drivers/tdlate.sys");
    std::filesystem::create_directories(image.parent_path());
    std::filesystem::copy_file(LATE_REQUEST_DRIVER_FILE, image);
    machine::ServiceEntry service;
    service.name = u"tdlate";
    ASSERT_EQ(machine::WriteServiceEntry(service), STATUS_SUCCESS);
    ASSERT_EQ(tdlink::testing::LoadFilterDriver(kHolderService, HolderEntry, &holder_), STATUS_SUCCESS);
    ASSERT_EQ(pnp::InstallDriverForId(kDeviceId, pnp::DriverBinding{u"tdlate", {}, {kHolderService}, {}, u"Late"}),
              STATUS_SUCCESS);
    DebugLog::Clear();
  }
  void TearDown() override {
    if (!path_.empty()) { EXPECT_EQ(pnp::UnplugRootDevice(path_), STATUS_SUCCESS); }
    pnp::WaitForPnpIdle();
    if (holder_ != nullptr) { EXPECT_EQ(UnloadDriver(holder_), STATUS_SUCCESS); }
    TempDrives::TearDown();
  }

  static PIRP TakeHeldRequest() {
    std::lock_guard<std::mutex> guard(heldLock);
    if (held.empty()) return nullptr;
    PIRP irp = held.front();
    held.erase(held.begin());
    return irp;
  }

  static bool Loaded(const std::u16string& service) {
    std::vector<std::u16string> loaded = LoadedServiceDrivers();
    return std::find(loaded.begin(), loaded.end(), service) != loaded.end();
  }

  static std::vector<std::string> LateRecords() {
    std::vector<std::string> records;
    for (const std::string& r : DebugLog::Records())
      if (r.rfind("LateDriver ", 0) == 0) records.push_back(r);
    return records;
  }

  PDRIVER_OBJECT holder_ = nullptr;
  std::u16string path_;
};

TEST_F(PnpDriverUnloadTest, ADeletedDeviceThatACompletionRoutineStillHoldsKeepsItsDriverUntilTheRoutineReturned) {
  pnp::RootDeviceTraits traits;
  traits.deviceId = kDeviceId;
  traits.instanceId = u"0000";
  traits.hardwareIds = {kDeviceId};
  ASSERT_EQ(pnp::AddRootDevice(traits, &path_), STATUS_SUCCESS);
  PIRP late = TakeHeldRequest();
  ASSERT_NE(late, nullptr) << "the start sends the request that the filter keeps";

  ASSERT_EQ(pnp::RequestDeviceRemoval(path_), STATUS_SUCCESS);
  pnp::WaitForPnpIdle();
  // Completing the request below runs a routine of the driver's image: it must still be there.
  ASSERT_TRUE(Loaded(u"tdlate")) << "unloaded while its deleted device is held for a completion routine";
  EXPECT_TRUE(LateRecords().empty());

  late->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(late, IO_NO_INCREMENT);
  EXPECT_TRUE(link_testing::WaitUntilUnloaded(u"tdlate", std::chrono::seconds(20)));
  EXPECT_THAT(LateRecords(), ElementsAre("LateDriver completion routine\n", "LateDriver DriverUnload\n"));
}

}  // namespace
}  // namespace platform::kernel
