// COM across the programs of a booted computer: one program registers an installed server
// library, another creates its class from the computer's registry.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/debug_log.h"
#include "testkit/booted_computer.h"
#include "testkit/computer_programs.h"
#include "build_tree_path.h"

namespace {

constexpr DWORD kGenerousMilliseconds = 60000;  // a deadline, never a pace

class ComProcessTest : public ::testing::Test {
 protected:
  ComProcessTest() : computer_(std::vector<tdlink::testing::BuiltProgram>{{TEST_COM_PROGRAM_FILE, "tdcom.exe"}}) {
    std::filesystem::copy_file(TEST_SERVER_FILE, computer_.DriveC() / "Program Files" / "TD" / "TestServer.dll");
  }

  static DWORD Run(const std::u16string& arguments, std::vector<std::string>* output = nullptr) {
    tdlink::testing::StartedProgram program(u"\"C:\\Program Files\\TD\\tdcom.exe\" " + arguments);
    EXPECT_TRUE(program.Started()) << program.StartError();
    DWORD exitCode = program.ExitCode(kGenerousMilliseconds);
    if (output != nullptr) *output = program.DebugOutput();
    return exitCode;
  }

  tdlink::testing::BootedComputer computer_;
};

TEST_F(ComProcessTest, AServerRegisteredByOneProgramIsCreatedByAnother) {
  std::vector<std::string> said;
  EXPECT_EQ(Run(u"create", &said), 3u) << "not registered yet";
  EXPECT_EQ(said, std::vector<std::string>{"tdcom: create failed 800401F3\n"}) << "no ProgID yet";

  EXPECT_EQ(Run(u"register \"C:\\Program Files\\TD\\TestServer.dll\""), 0u);
  EXPECT_EQ(Run(u"create", &said), 0u);
  EXPECT_EQ(said, (std::vector<std::string>{"TestServer attach", "tdcom: created by its CLSID, value 7\n",
                                            "TestServer detach"}))
      << "loaded in the creating program, unloaded at its last CoUninitialize";

  EXPECT_EQ(Run(u"unregister \"C:\\Program Files\\TD\\TestServer.dll\""), 0u);
  EXPECT_EQ(Run(u"create", &said), 3u);
  EXPECT_EQ(Run(u"register \"C:\\Program Files\\TD\\Missing.dll\"", &said), 1u);
  EXPECT_EQ(said, std::vector<std::string>{"tdcom: register 8007007E\n"});
}

}  // namespace
