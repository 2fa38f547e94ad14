#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/base/verifier.h"
#include "platform/classdrv/wdmgeneric/tests/generic_client_driver.h"
#include "platform/kernel/cm_resources_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/power_manager_control.h"
#include "platform/kernel/registry_hive.h"

namespace {

using namespace platform::kernel;
using namespace platform::kernel::pnp;
using namespace platform::kernel::power;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The client driver on a root device with one memory resource, started through the PnP manager.
class GenericLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    generic_client::Load();
    ASSERT_EQ(InstallDriverForId(u"ROOT\\TDGENCLIENT", DriverBinding{generic_client::kService, {}, {}, {}, {}}),
              STATUS_SUCCESS);
  }

  void TearDown() override {
    // A removed device stays on the root until it is unplugged.
    if (!path_.empty() && !unplugged_) UnplugRootDevice(path_);
    WaitForPnpIdle();
    generic_client::Unload();
  }

  void AddDevice() {
    RootDeviceTraits traits;
    traits.deviceId = u"ROOT\\TDGENCLIENT";
    traits.instanceId = u"0000";
    traits.hardwareIds = {u"ROOT\\TDGENCLIENT"};
    traits.resources = BuildResourceList(PCIBus, 0, {MemoryResource(0xF0000000, 0x1000)});
    ASSERT_EQ(AddRootDevice(traits, &path_), STATUS_SUCCESS);
  }

  NodeState State() {
    DeviceNodeInfo info;
    return QueryDeviceNode(path_, &info) ? info.state : NodeState::kRemoved;
  }

  // The top of the device's stack: the client's device object.
  PDEVICE_OBJECT Fdo() {
    DeviceNodeInfo info;
    if (!QueryDeviceNode(path_, &info)) return nullptr;
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(info.pdo);
    ObDereferenceObject(top);
    return top;
  }

  std::u16string path_;
  bool unplugged_ = false;
};

TEST_F(GenericLibraryTest, CallbacksFollowTheDevicesLifeInTheDocumentedOrder) {
  AddDevice();
  EXPECT_EQ(State(), NodeState::kStarted);
  EXPECT_THAT(generic_client::TakeLog(), ElementsAre("StartDevice 1 1"));

  generic_client::Behave().allowRemoval = false;
  EXPECT_EQ(RequestDeviceRemoval(path_), STATUS_UNSUCCESSFUL) << "a refused query fails the removal";
  EXPECT_EQ(State(), NodeState::kStarted);
  EXPECT_THAT(generic_client::TakeLog(), ElementsAre("QueryRemove"));
  generic_client::Behave().allowRemoval = true;

  EXPECT_EQ(RequestDeviceRestart(path_), STATUS_SUCCESS);
  EXPECT_THAT(generic_client::TakeLog(), ElementsAre("StopDevice touchable", "StartDevice 1 1"));

  PDEVICE_OBJECT fdo = Fdo();
  DEVICE_POWER_STATE asleep = PowerDeviceUnspecified;
  EXPECT_EQ(SleepAndResume(PowerSystemSleeping3, [&] { asleep = DevicePowerStateOf(fdo); }), STATUS_SUCCESS);
  EXPECT_EQ(asleep, PowerDeviceD3) << "the library reports the state it put the device in";
  EXPECT_EQ(DevicePowerStateOf(fdo), PowerDeviceD0);
  EXPECT_THAT(generic_client::TakeLog(), ElementsAre("Save D0->D3", "Restore D3->D0"));

  EXPECT_EQ(RequestDeviceRemoval(path_), STATUS_SUCCESS);
  EXPECT_THAT(generic_client::TakeLog(), ElementsAre("QueryRemove", "StopDevice touchable", "RemoveDevice"));
  EXPECT_EQ(generic_client::GenericPart(), nullptr);
}

TEST_F(GenericLibraryTest, SaveAndRestoreMayFinishAfterTheirCallbacksReturn) {
  AddDevice();
  generic_client::TakeLog();
  generic_client::Behave().finishSaveLater = true;
  std::atomic<bool> asleep{false};
  NTSTATUS slept = STATUS_PENDING;
  std::thread sleeper([&] { slept = SleepAndResume(PowerSystemHibernate, [&] { asleep = true; }); });
  PVOID save = generic_client::TakeWaitingContext();
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(asleep) << "the sleep waits for the save";
  EXPECT_EQ(GenericSaveRestoreComplete(save), STATUS_SUCCESS);
  PVOID restore = generic_client::TakeWaitingContext();
  ASSERT_NE(restore, nullptr);
  EXPECT_TRUE(asleep);
  EXPECT_EQ(GenericSaveRestoreComplete(restore), STATUS_SUCCESS);
  sleeper.join();
  EXPECT_EQ(slept, STATUS_SUCCESS);
  EXPECT_THAT(generic_client::TakeLog(), ElementsAre("Save D0->D3", "Restore D3->D0"));
  EXPECT_EQ(DevicePowerStateOf(Fdo()), PowerDeviceD0);
}

TEST_F(GenericLibraryTest, SurpriseRemovalStopsAnUntouchableDeviceOnce) {
  AddDevice();
  generic_client::TakeLog();
  ASSERT_EQ(UnplugRootDevice(path_), STATUS_SUCCESS);
  unplugged_ = true;
  WaitForPnpIdle();
  EXPECT_THAT(generic_client::TakeLog(), ElementsAre("StopDevice gone", "RemoveDevice"));
}

TEST_F(GenericLibraryTest, AFailedStartIsUndoneByStopAndTheRemovalDoesNotStopAgain) {
  generic_client::Behave().start = STATUS_DEVICE_CONFIGURATION_ERROR;
  AddDevice();
  WaitForPnpIdle();
  EXPECT_THAT(generic_client::TakeLog(), ElementsAre("StartDevice 1 1", "StopDevice touchable", "RemoveDevice"));
  DeviceNodeInfo info;
  ASSERT_TRUE(QueryDeviceNode(path_, &info));
  EXPECT_EQ(info.problem, kProblemFailedStart);
}

TEST_F(GenericLibraryTest, RemovalWaitsForEveryHolderOfTheRemoveLock) {
  AddDevice();
  generic_client::TakeLog();
  PGENERIC_REMOVE_LOCK lock = generic_client::RemoveLock();
  int holder = 0, late = 0;
  ASSERT_EQ(GenericAcquireRemoveLock(lock, &holder), STATUS_SUCCESS);
  NTSTATUS removed = STATUS_PENDING;
  std::thread remover([&] { removed = RequestDeviceRemoval(path_); });
  ASSERT_TRUE(generic_client::WaitForEntry("StopDevice touchable"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!__atomic_load_n(&lock->Common.Removed, __ATOMIC_ACQUIRE) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(GenericAcquireRemoveLock(lock, &late), STATUS_DELETE_PENDING) << "no new holder once the removal began";
  EXPECT_THAT(generic_client::TakeLog(), ElementsAre("QueryRemove", "StopDevice touchable"));
  GenericReleaseRemoveLock(lock, &holder);
  remover.join();
  EXPECT_EQ(removed, STATUS_SUCCESS);
  EXPECT_THAT(generic_client::TakeLog(), ElementsAre("RemoveDevice"));
}

// Init blocks that the library refuses, each one field away from a usable block.
TEST(GenericInitBlockTest, UnusableInitBlocksAreRefused) {
  auto start = [](PDEVICE_OBJECT, PCM_PARTIAL_RESOURCE_LIST, PCM_PARTIAL_RESOURCE_LIST) NTAPI -> NTSTATUS {
    return STATUS_SUCCESS;
  };
  auto stop = [](PDEVICE_OBJECT, BOOLEAN) NTAPI -> BOOLEAN { return TRUE; };
  auto remove = [](PDEVICE_OBJECT) NTAPI -> NTSTATUS { return STATUS_SUCCESS; };
  auto query = [](PDEVICE_OBJECT) NTAPI -> BOOLEAN { return TRUE; };
  auto saveRestore = [](PDEVICE_OBJECT, DEVICE_POWER_STATE, DEVICE_POWER_STATE, PVOID) NTAPI -> NTSTATUS {
    return STATUS_SUCCESS;
  };
  DEVICE_OBJECT device{}, pdo{}, lower{};
  GENERIC_REMOVE_LOCK lock{};
  GENERIC_INIT_STRUCT usable{};
  usable.Size = sizeof(usable);
  usable.DeviceObject = &device;
  usable.Pdo = &pdo;
  usable.Ldo = &lower;
  usable.RemoveLock = &lock;
  usable.StartDevice = start;
  usable.StopDevice = stop;
  usable.RemoveDevice = remove;
  usable.QueryRemove = query;
  usable.SaveDeviceContext = saveRestore;
  usable.RestoreDeviceContext = saveRestore;
  struct Case {
    const char* what;
    std::function<void(GENERIC_INIT_STRUCT&)> spoil;
  } cases[] = {
#ifdef _WIN64
      {"x86 size on x64", [](GENERIC_INIT_STRUCT& b) { b.Size = 120; }},
#else
      {"x64 size on x86", [](GENERIC_INIT_STRUCT& b) { b.Size = 240; }},
#endif
      {"no size", [](GENERIC_INIT_STRUCT& b) { b.Size = 0; }},
      {"no lower device", [](GENERIC_INIT_STRUCT& b) { b.Ldo = nullptr; }},
      {"no remove lock", [](GENERIC_INIT_STRUCT& b) { b.RemoveLock = nullptr; }},
      {"no start callback", [](GENERIC_INIT_STRUCT& b) { b.StartDevice = nullptr; }},
      {"no restore callback", [](GENERIC_INIT_STRUCT& b) { b.RestoreDeviceContext = nullptr; }},
      {"a flag", [](GENERIC_INIT_STRUCT& b) { b.Flags = 1; }},
      {"a reserved field", [](GENERIC_INIT_STRUCT& b) { b.Reserved2 = &b; }},
      {"a trailing reserved field", [](GENERIC_INIT_STRUCT& b) { b.Reserved5[11] = &b; }},
  };
  std::vector<UCHAR> part(GetSizeofGenericExtension());
  auto* generic = reinterpret_cast<PGENERIC_EXTENSION>(part.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GENERIC_INIT_STRUCT block = usable;
    c.spoil(block);
    EXPECT_EQ(InitializeGenericExtension(generic, &block), STATUS_INVALID_PARAMETER);
  }
  EXPECT_EQ(InitializeGenericExtension(generic, nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(InitializeGenericExtension(nullptr, &usable), STATUS_INVALID_PARAMETER);
}

TEST_F(GenericLibraryTest, ACompletionWithNothingWaitingFailsTheVerifier) {
  AddDevice();
  int stranger = 0;
  for (PVOID context : {static_cast<PVOID>(generic_client::GenericPart()), static_cast<PVOID>(&stranger)}) {
    platform::ScopedVerifierCapture capture;
    EXPECT_EQ(GenericSaveRestoreComplete(context), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(capture.Saw("no save or restore waiting"));
  }
}

}  // namespace
