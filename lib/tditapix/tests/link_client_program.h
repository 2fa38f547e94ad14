// The input library's test client program (tditclient.exe, tests/test_link_client.cpp) on a
// computer: installed beside the library with a manifest that asks for administrator rights (it
// installs the input service), and the named events through which a test drives it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/machine/computer_scenario.h"
#include "testkit/computer_programs.h"
#include "testkit/link_computers.h"

namespace tdit_test {

// Installs tditclient.exe and the input library, as `library` ("tditapi.dll" on x86 computers),
// into "C:\Program Files\TD\" of the computer; the client's Windows path, or an empty one with
// `error` set.
std::u16string InstallLinkClient(std::string* error, const std::string& library = "tditapix.dll");

// The client's events, made before it starts (it opens them): each one set makes it act once.
class LinkClientEvents {
 public:
  LinkClientEvents();
  ~LinkClientEvents();
  LinkClientEvents(const LinkClientEvents&) = delete;
  LinkClientEvents& operator=(const LinkClientEvents&) = delete;

  void SwitchOver() { SetEvent(m_switchOver); }
  void SwitchBack() { SetEvent(m_switchBack); }
  void PlacePeerRight() { SetEvent(m_right); }
  void SendKeys() { SetEvent(m_keys); }
  void Quit() { SetEvent(m_quit); }

 private:
  HANDLE m_switchOver;
  HANDLE m_switchBack;
  HANDLE m_right;
  HANDLE m_keys;
  HANDLE m_quit;
};

// The client of one side: installed, started with the link path (and `more`, the further
// arguments, when given), ready with sharing enabled; the result "path" says whether the library
// took the path. A client that did not start fails the scenario.
class SideClient {
 public:
  SideClient(platform::machine::ScenarioContext& context, tdlink::system_testing::LinkedComputer& link,
             const std::string& library = "tditapix.dll", const std::u16string& more = u"");
  bool Ready() const { return client_ != nullptr; }
  tdlink::testing::StartedProgram& Program() { return *client_; }
  LinkClientEvents events;

  // The client's end in the client's order: its exit code.
  std::string Quit();

 private:
  std::unique_ptr<tdlink::testing::StartedProgram> client_;
};

}  // namespace tdit_test
