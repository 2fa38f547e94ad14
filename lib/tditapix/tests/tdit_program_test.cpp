// The input library in a program of a computer, in a process of its own, over the input service
// it installs from the drivers folder: the events it registers from that process are the ones
// the service signals, so the peer's side reaches the program's callback, and its hand switches
// reach the service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "lib/tditapix/tdit_service_ioctl.h"
#include "lib/tditapix/tests/service_view.h"
#include "platform/base/debug_log.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/advapi32/service_manager.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"

#include <winsvc.h>

namespace {

using namespace std::chrono_literals;
using tdit_test::ServiceView;
using tdlink::testing::PollUntil;

constexpr auto kDeadline = 60s;  // a deadline, never a pace

TEST(TditProgram, TheLibraryInAProgramHearsThePeersSideAndSwitchesTheService) {
  tdlink::testing::BootedComputer computer(
      std::vector<tdlink::testing::BuiltProgram>{{TEST_LINK_CLIENT_FILE, "tditclient.exe"}});
  std::filesystem::copy_file(TDITAPIX_FILE, computer.DriveC() / "Program Files" / "TD" / "tditapix.dll");
  std::filesystem::create_directories(computer.DriveC() / "Windows" / "system32" / "drivers");
  std::filesystem::copy_file(TDITDRV_FILE, computer.DriveC() / "Windows" / "system32" / "drivers" / "tditdrv.sys");
  // The program asks for administrator rights, as installing the service needs; the library
  // installs and starts it from the drivers folder.
  std::ofstream(computer.DriveC() / "Program Files" / "TD" / "tditclient.exe.manifest")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>\n"
         "    <requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>\n"
         "  </requestedPrivileges></security></trustInfo>\n</assembly>\n";
  HKEY services = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Services", 0, nullptr, 0, KEY_READ,
                            nullptr, &services, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(services);
  HANDLE switchOver = CreateEventW(nullptr, FALSE, FALSE, u"TditClient-switch1");
  HANDLE switchBack = CreateEventW(nullptr, FALSE, FALSE, u"TditClient-switch0");
  HANDLE quit = CreateEventW(nullptr, FALSE, FALSE, u"TditClient-quit");
  {
    tdlink::testing::StartedProgram client(u"\"C:\\Program Files\\TD\\tditclient.exe\"");
    ASSERT_TRUE(client.Started()) << client.StartError();
    ASSERT_TRUE(PollUntil([&] { return client.Said("tditclient: ready"); }, kDeadline)) << platform::DebugLog::Text();
    ServiceView service;
    ASSERT_TRUE(service.Open());

    service.SetPeerSide(1);
    ASSERT_TRUE(tdit_test::SignalFromService(tdit_service::TDIT_SERVICE_EVENT_PEER_SIDE));
    EXPECT_TRUE(PollUntil([&] { return client.Said("tditclient: side 1"); }, kDeadline)) << platform::DebugLog::Text();

    SetEvent(switchOver);
    EXPECT_TRUE(PollUntil([&] { return service.Modes() == std::vector<ULONG>{2, 2, 0}; }, kDeadline));
    SetEvent(switchBack);
    EXPECT_TRUE(PollUntil([&] { return service.Modes() == std::vector<ULONG>{0, 0, 0}; }, kDeadline));

    SetEvent(quit);
    EXPECT_EQ(client.ExitCode(60000), 0u) << platform::DebugLog::Text();
    EXPECT_TRUE(client.Said("tditclient: done"));
    EXPECT_FALSE(platform::DebugLog::Contains("handles open")) << platform::DebugLog::Text();
    EXPECT_EQ(service.LinkPath(), "");
  }
  for (HANDLE event : {switchOver, switchBack, quit}) CloseHandle(event);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr) << GetLastError();
  SC_HANDLE installed = OpenServiceW(manager, u"tditdrv", SERVICE_ALL_ACCESS);
  ASSERT_NE(installed, nullptr) << "the library installed the service";
  SERVICE_STATUS status{};
  EXPECT_TRUE(ControlService(installed, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  DeleteService(installed);
  CloseServiceHandle(installed);
  CloseServiceHandle(manager);
}

}  // namespace
