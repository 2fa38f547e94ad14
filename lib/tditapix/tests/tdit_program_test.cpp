// The input library in a program of a computer, in a process of its own, over the input service
// it installs from the drivers folder: the events it registers from that process are the ones
// the service signals, so the peer's side reaches the program's callback, and its hand switches
// reach the service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "lib/tditapix/tdit_service_ioctl.h"
#include "lib/tditapix/tests/link_client_program.h"
#include "lib/tditapix/tests/service_view.h"
#include "platform/base/debug_log.h"
#include "platform/win32/advapi32/registry_api.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "build_tree_path.h"

namespace {

using namespace std::chrono_literals;
using tdit_test::ServiceView;
using tdlink::testing::PollUntil;

constexpr auto kDeadline = 60s;  // a deadline, never a pace

TEST(TditProgram, TheLibraryInAProgramHearsThePeersSideAndSwitchesTheService) {
  tdlink::testing::BootedComputer computer(std::vector<tdlink::testing::BuiltProgram>{});
  std::filesystem::create_directories(computer.DriveC() / "Windows" / "system32" / "drivers");
  std::filesystem::copy_file(TDITDRV_FILE, computer.DriveC() / "Windows" / "system32" / "drivers" / "tditdrv.sys");
  std::string error;
  const std::u16string clientPath = tdit_test::InstallLinkClient(&error);
  ASSERT_FALSE(clientPath.empty()) << error;
  HKEY services = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Services", 0, nullptr, 0, KEY_READ,
                            nullptr, &services, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(services);
  tdit_test::LinkClientEvents events;
  {
    tdlink::testing::StartedProgram client(u"\"" + clientPath + u"\"");
    ASSERT_TRUE(client.Started()) << client.StartError();
    ASSERT_TRUE(PollUntil([&] { return client.Said("tditclient: ready"); }, kDeadline)) << platform::DebugLog::Text();
    ServiceView service;
    ASSERT_TRUE(service.Open());

    service.SetPeerSide(1);
    ASSERT_TRUE(tdit_test::SignalFromService(tdit_service::TDIT_SERVICE_EVENT_PEER_SIDE));
    EXPECT_TRUE(PollUntil([&] { return client.Said("tditclient: side 1"); }, kDeadline)) << platform::DebugLog::Text();

    events.SwitchOver();
    EXPECT_TRUE(PollUntil([&] { return service.Modes() == std::vector<ULONG>{2, 2, 0}; }, kDeadline));
    events.SwitchBack();
    EXPECT_TRUE(PollUntil([&] { return service.Modes() == std::vector<ULONG>{0, 0, 0}; }, kDeadline));

    events.Quit();
    EXPECT_EQ(client.ExitCode(60000), 0u) << platform::DebugLog::Text();
    EXPECT_TRUE(client.Said("tditclient: done"));
    EXPECT_FALSE(platform::DebugLog::Contains("handles open")) << platform::DebugLog::Text();
    EXPECT_EQ(service.LinkPath(), "");
  }
  EXPECT_TRUE(tdit_test::RemoveInstalledService()) << "the library installed the service and it runs";
}

}  // namespace
