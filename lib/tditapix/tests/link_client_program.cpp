#include "lib/tditapix/tests/link_client_program.h"

#include "drivers/tditdrv/tests/linked_service.h"

#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/synchronization.h"
#include "testkit/computer_programs.h"
#include "build_tree_path.h"

namespace tdit_test {
namespace {

constexpr char kElevatedManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>\n"
    "    <requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>\n"
    "  </requestedPrivileges></security></trustInfo>\n</assembly>\n";

bool WriteManifest(const std::u16string& program) {
  HANDLE file = CreateFileW((program + u".manifest").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, kElevatedManifest, sizeof kElevatedManifest - 1, &written, nullptr);
  CloseHandle(file);
  return wrote && written == sizeof kElevatedManifest - 1;
}

}  // namespace

std::u16string InstallLinkClient(std::string* error, const std::string& library) {
  if (tdlink::testing::InstallProgram(TDITAPIX_FILE, library, error).empty()) return {};
  std::u16string program = tdlink::testing::InstallProgram(TEST_LINK_CLIENT_FILE, "tditclient.exe", error);
  if (program.empty()) return {};
  if (!WriteManifest(program)) {
    *error = "the client's manifest could not be written";
    return {};
  }
  return program;
}

LinkClientEvents::LinkClientEvents()
    : m_switchOver(CreateEventW(nullptr, FALSE, FALSE, u"TditClient-switch1")),
      m_switchBack(CreateEventW(nullptr, FALSE, FALSE, u"TditClient-switch0")),
      m_right(CreateEventW(nullptr, FALSE, FALSE, u"TditClient-right")),
      m_keys(CreateEventW(nullptr, FALSE, FALSE, u"TditClient-keys")),
      m_quit(CreateEventW(nullptr, FALSE, FALSE, u"TditClient-quit")) {}

LinkClientEvents::~LinkClientEvents() {
  for (HANDLE event : {m_switchOver, m_switchBack, m_right, m_keys, m_quit}) CloseHandle(event);
}

SideClient::SideClient(platform::machine::ScenarioContext& context, tdlink::system_testing::LinkedComputer& link,
                       const std::string& library, const std::u16string& more) {
  std::string error;
  const std::u16string program = InstallLinkClient(&error, library);
  if (program.empty()) {
    context.Fail(error);
    return;
  }
  client_ = std::make_unique<tdlink::testing::StartedProgram>(u"\"" + program + u"\" " + link.devicePath + u" " +
                                                              std::u16string(library.begin(), library.end()) +
                                                              (more.empty() ? u"" : u" " + more));
  if (!Eventually([&] { return client_->Said("tditclient: ready"); })) {
    context.Fail("the client did not start: " + std::to_string(client_->ExitCode(0)));
    client_.reset();
    return;
  }
  context.Result("path", client_->Said("tditclient: path 0") ? "taken" : "refused");
}

std::string SideClient::Quit() {
  events.Quit();
  return std::to_string(client_->ExitCode(60000));
}

}  // namespace tdit_test
