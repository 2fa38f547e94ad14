// A HID port driver over the test minidriver's keyboard collection gets every report the device
// sends, in order, however late any thread of the system gets to run, and keeps doing so across a
// stop and start of its device.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/classdrv/hidclass/tests/test_hid_minidriver.h"
#include "platform/classdrv/hidinput/hid_collection_port.h"
#include "platform/classdrv/inputclass/input_class_drivers.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"

namespace {

using namespace platform::kernel::pnp;
using Report = std::vector<UCHAR>;

constexpr char16_t kPortService[] = u"tdtkbport";
constexpr auto kHangGuard = std::chrono::seconds(30);

// What the port driver's clients were given. While `holdOthers` is set, a report that arrives on
// any thread but the pushing test's own waits until it is cleared: a thread of its own that the
// port might read on is starved for as long as the test pushes.
struct Recorder {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Report> reports;
  int forgotten = 0;
  std::thread::id pusher;
  bool holdOthers = false;
};

Recorder& R() {
  static Recorder recorder;
  return recorder;
}

class RecordingClient final : public platform::classdrv::HidPortClient {
 public:
  ULONG ConnectCode() const override { return IOCTL_INTERNAL_KEYBOARD_CONNECT; }
  bool Prepare(PHIDP_PREPARSED_DATA) override { return true; }
  void TakeReport(platform::classdrv::HidPortDevice*, PCHAR report, ULONG length) override {
    std::unique_lock<std::mutex> guard(R().lock);
    if (std::this_thread::get_id() != R().pusher)
      R().changed.wait_for(guard, kHangGuard, [] { return !R().holdOthers; });
    R().reports.emplace_back(report, report + length);
    R().changed.notify_all();
  }
  void Forget() override {
    std::lock_guard<std::mutex> guard(R().lock);
    ++R().forgotten;
  }
  bool AnswerControl(PIRP, NTSTATUS*) override { return false; }
};

Report KeyReport(UCHAR usage) { return {1, 0, 0, usage, 0, 0, 0, 0, 0}; }

// The key of each report, for a readable comparison; a report of any other shape shows as -1.
std::vector<int> KeysOf(const std::vector<Report>& reports) {
  std::vector<int> keys;
  for (const Report& r : reports) keys.push_back(r == KeyReport(r.size() > 3 ? r[3] : 0) ? r[3] : -1);
  return keys;
}

class HidCollectionPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::kernel::registry::ResetHive();
    {
      std::lock_guard<std::mutex> guard(R().lock);
      R().reports.clear();
      R().forgotten = 0;
      R().pusher = std::this_thread::get_id();
      R().holdOthers = false;
    }
    ASSERT_EQ(InstallDriverForId(u"HID_DEVICE_SYSTEM_KEYBOARD", DriverBinding{kPortService, {}, {}, {}, {}}),
              STATUS_SUCCESS);
    ASSERT_EQ(platform::classdrv::LoadBuiltInDriver(
                  kPortService, platform::classdrv::HidPortDriverEntry<RecordingClient, FILE_DEVICE_KEYBOARD>, &port_),
              STATUS_SUCCESS);
    hid_minidriver::Load();
    ASSERT_EQ(hid_minidriver::PlugDevice(&path_), STATUS_SUCCESS);
  }
  void TearDown() override {
    Release();
    UnplugRootDevice(path_);
    WaitForPnpIdle();
    hid_minidriver::Unload();
    // The unload checks that the port left no IRP of its own behind.
    if (port_ != nullptr) platform::kernel::UnloadDriver(port_);
  }

  void HoldOtherThreads() {
    std::lock_guard<std::mutex> guard(R().lock);
    R().holdOthers = true;
  }
  void Release() {
    std::lock_guard<std::mutex> guard(R().lock);
    R().holdOthers = false;
    R().changed.notify_all();
  }
  std::vector<Report> WaitForReports(size_t count) {
    std::unique_lock<std::mutex> guard(R().lock);
    R().changed.wait_for(guard, kHangGuard, [&] { return R().reports.size() >= count; });
    return R().reports;
  }
  std::u16string KeyboardCollectionPath() {
    DeviceNodeInfo device;
    if (!QueryDeviceNode(path_, &device)) return {};
    for (const std::u16string& child : device.children) {
      DeviceNodeInfo info;
      if (QueryDeviceNode(child, &info) && info.service == kPortService) return child;
    }
    return {};
  }

  PDRIVER_OBJECT port_ = nullptr;
  std::u16string path_;
};

// Far more reports than the collection queues for one open, sent while no other thread runs.
TEST_F(HidCollectionPortTest, ABurstSentWhileOtherThreadsAreStarvedArrivesWholeAndInOrder) {
  std::vector<Report> sent;
  for (UCHAR usage = 0x04; usage < 0x04 + 80; ++usage) sent.push_back(KeyReport(usage));
  HoldOtherThreads();
  for (const Report& report : sent) hid_minidriver::PushInputReport(report);
  Release();
  EXPECT_EQ(KeysOf(WaitForReports(sent.size())), KeysOf(sent));
}

// A stop ends the pending read and forgets the device's state; after the start, reads go on.
TEST_F(HidCollectionPortTest, ReportsArriveAgainAfterTheCollectionIsStoppedAndStarted) {
  hid_minidriver::PushInputReport(KeyReport(0x04));
  ASSERT_EQ(WaitForReports(1).size(), 1u);
  std::u16string collection = KeyboardCollectionPath();
  ASSERT_FALSE(collection.empty());
  ASSERT_EQ(RequestDeviceRestart(collection), STATUS_SUCCESS);
  WaitForPnpIdle();
  {
    std::lock_guard<std::mutex> guard(R().lock);
    EXPECT_EQ(R().forgotten, 1);
  }
  hid_minidriver::PushInputReport(KeyReport(0x05));
  hid_minidriver::PushInputReport(KeyReport(0x06));
  EXPECT_EQ(KeysOf(WaitForReports(3)), (std::vector<int>{0x04, 0x05, 0x06}));
}

}  // namespace
