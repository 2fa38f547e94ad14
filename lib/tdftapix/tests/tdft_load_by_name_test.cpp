// A program that is not linked with the library: it loads tdftapix.dll by name, takes
// CreateTdftLinkV2 with GetProcAddress, brings two links up over TCP on loopback, lets them go
// and unloads the library; then does it all once more. The sanitizer build's leak check at exit
// holds the unload to leaving nothing behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "tdft_api.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "testkit/link_event_waiter.h"
#include "testkit/loopback_port.h"
#include "testkit/temp_drives.h"
#include "build_tree_path.h"

namespace {

using kq_test::FreePort;
using tdft_test::LinkEventWaiter;

class TdftLoadByNameTest : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(C("TD"));
    std::filesystem::copy_file(TDFTAPIX_FILE, C("TD/tdftapix.dll"));
    platform::win32::SetProgramImagePath(u"C:\\TD\\TdftTest.exe");
  }
};

TEST_F(TdftLoadByNameTest, AProgramLoadsTheLibraryByNameBringsALinkUpAndUnloadsItTwice) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    HMODULE library = LoadLibraryW(u"tdftapix.dll");
    ASSERT_NE(library, nullptr);
    // Through void (*)(), the function type that stands for any function: FARPROC is not the export's.
    auto create = reinterpret_cast<PFN_CREATE_TDFT_LINK_V2>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "CreateTdftLinkV2")));
    ASSERT_NE(create, nullptr);
    LinkEventWaiter listenerEvents, clientEvents;
    const USHORT port = FreePort();
    const TDFT_LINK_PARAMS listenerParams = listenerEvents.TcpParams(1, port);
    const TDFT_LINK_PARAMS clientParams = clientEvents.TcpParams(0, port);
    ITdftLink* listener = nullptr;
    ITdftLink* client = nullptr;
    ASSERT_EQ(create(&listener, nullptr, &listenerParams), S_OK);
    ASSERT_EQ(listener->Start(), S_OK);
    ASSERT_EQ(create(&client, nullptr, &clientParams), S_OK);
    EXPECT_TRUE(kq_test::UntilListening([&] { return client->Start() == S_OK; }));
    EXPECT_TRUE(listenerEvents.WaitFor(TDFT_EVENT_LINK_UP));
    EXPECT_TRUE(clientEvents.WaitFor(TDFT_EVENT_LINK_UP));
    client->Release();
    listener->Release();
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(GetModuleHandleW(u"tdftapix.dll"), nullptr);
  }
}

}  // namespace
