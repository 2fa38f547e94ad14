// Device events reaching a service program's control handler: the program (tdevsvc.exe, see
// test_device_event_service.cpp) runs as a service of the booted computer's service control
// manager, in a process of its own, and registers its status handle with
// DEVICE_NOTIFY_SERVICE_HANDLE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/debug_log.h"
#include "platform/base/guid_control.h"
#include "platform/base/winerror.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/win32/advapi32/service_manager.h"
#include "platform/win32/advapi32/service_program.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/user32/device_notification.h"
#include "platform/win32/user32/tests/test_bus_fixture.h"
#include "testkit/booted_computer.h"
#include "build_tree_path.h"

namespace {

using platform::DebugLog;

class ServiceDeviceEventTest : public user32_test::TestBusFixture {
 protected:
  // The computer boots first: the bus fixture then starts from an empty hive of its own.
  void SetUp() override {
    computer_ = std::make_unique<tdlink::testing::BootedComputer>(
        std::vector<tdlink::testing::BuiltProgram>{{TEST_SERVICE_FILE, "tdevsvc.exe"}});
    TestBusFixture::SetUp();
    HANDLE key = nullptr;
    ASSERT_EQ(platform::kernel::OpenKeyByPath(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services", KEY_READ,
                                              platform::kernel::KeyPathCreation::kCreateAll, &key),
              STATUS_SUCCESS);
    ZwClose(key);
    DebugLog::Clear();
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(CloseServiceHandle(manager_));
    computer_.reset();  // its shutdown stops the services
    TestBusFixture::TearDown();
  }

  // Creates and starts the service with the program's `mode`, and waits until it runs.
  SC_HANDLE StartDeviceEventService(const std::u16string& mode) {
    std::u16string path = u"\"C:\\Program Files\\TD\\tdevsvc.exe\" " + mode;
    SC_HANDLE service = CreateServiceW(manager_, u"tdevsvc", u"tdevsvc", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    EXPECT_NE(service, nullptr);
    EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    SERVICE_STATUS_PROCESS status{};
    EXPECT_TRUE(WaitFor([&] {
      DWORD needed = 0;
      return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                                  &needed) &&
             status.dwCurrentState == SERVICE_RUNNING;
    }));
    EXPECT_NE(status.dwProcessId, static_cast<DWORD>(getpid())) << "the service runs in a process of its own";
    return service;
  }
  static void StopAndDelete(SC_HANDLE service) {
    SERVICE_STATUS status{};
    EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_TRUE(DeleteService(service));
    EXPECT_TRUE(CloseServiceHandle(service));
  }

  // Waits, with a deadline, until `done` holds.
  template <class Condition>
  static bool WaitFor(Condition done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  static bool WaitForRecord(const std::string& record) {
    return WaitFor([&] { return DebugLog::Contains("tdevsvc: " + record + "\n"); });
  }

  std::unique_ptr<tdlink::testing::BootedComputer> computer_;
  SC_HANDLE manager_ = nullptr;
};

// The handler gets each event with the broadcast structure Windows passes, on the service's
// dispatcher thread.
TEST_F(ServiceDeviceEventTest, TheHandlerHearsOfTheArrivalAndRemovalOfAnInterface) {
  SC_HANDLE service = StartDeviceEventService(u"-watch");
  PlugChild(1);
  const std::string path = platform::NarrowUtf16(LastInterfacePath());
  const std::string broadcast = " size " + std::to_string(28 + (path.size() + 1) * 2) + " class " +
                                platform::FormatGuidNarrow(pnp_test::kTestInterfaceClass) + " on the dispatcher " +
                                path;
  EXPECT_TRUE(WaitForRecord("interface event 32768" + broadcast)) << DebugLog::Text();
  UnplugChild(1);
  EXPECT_TRUE(WaitForRecord("interface event 32772" + broadcast)) << DebugLog::Text();
  StopAndDelete(service);
}

// A service that holds the device open is asked before the device is removed: its
// BROADCAST_QUERY_DENY keeps the device, another answer lets the removal go on.
TEST_F(ServiceDeviceEventTest, TheHandlersAnswerToAQueryRemoveDecidesTheRemoval) {
  struct Case {
    const char16_t* mode;
    NTSTATUS removal;
    std::vector<DWORD> events;
    platform::kernel::pnp::NodeState after;
  } cases[] = {
      {u"-veto", STATUS_UNSUCCESSFUL, {DBT_DEVICEQUERYREMOVE, DBT_DEVICEQUERYREMOVEFAILED},
       platform::kernel::pnp::NodeState::kStarted},
      {u"-hold", STATUS_SUCCESS, {DBT_DEVICEQUERYREMOVE}, platform::kernel::pnp::NodeState::kRemoved},
  };
  ULONG serial = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::NarrowUtf16(c.mode));
    DebugLog::Clear();
    SC_HANDLE service = StartDeviceEventService(c.mode);
    std::u16string child = PlugChild(serial);
    ASSERT_TRUE(WaitForRecord("holding")) << DebugLog::Text();

    EXPECT_EQ(platform::kernel::pnp::RequestDeviceRemoval(child), c.removal);
    for (DWORD event : c.events) {
      const std::string record = "handle event " + std::to_string(event) + " size 56 of the held handle on the dispatcher";
      EXPECT_TRUE(WaitForRecord(record)) << DebugLog::Text();
    }
    platform::kernel::pnp::DeviceNodeInfo info;
    bool known = platform::kernel::pnp::QueryDeviceNode(child, &info);
    EXPECT_EQ(known ? info.state : platform::kernel::pnp::NodeState::kRemoved, c.after);
    StopAndDelete(service);
    UnplugChild(serial++);
  }
}

}  // namespace
