#include "tdftui_window_probe.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/base/utf16_text.h"
#include "testkit/condition_poll.h"
#include "build_tree_path.h"
#include "tdftui_link_fixture.h"
#include "testkit/tdftui_window.h"

namespace tdftui_test {

namespace {

using tdlink::testing::tdftui::kDeadline;
using tdlink::testing::tdftui::kGenerousMilliseconds;
using tdlink::testing::tdftui::kUiShow;

constexpr int kPeerName = 1037;

}  // namespace

bool InstallTdftUi(std::string* error) {
  return !tdlink::testing::InstallProgram(TDFTUI_PROGRAM_FILE, "TdftUI.exe", error).empty();
}

bool WriteTcpSettings(bool listens) {
  CreateDirectoryW(u"C:\\Program Files\\TD", nullptr);
  const char16_t* settings = u"C:\\Program Files\\TD\\tdft.dat";
  bool written = WritePrivateProfileStringW(u"Common", u"USB", u"0", settings) &&
                 WritePrivateProfileStringW(u"Common", u"SERVER", listens ? u"1" : u"0", settings);
  struct Octet {
    const char16_t* key;
    const char16_t* value;
  };
  for (const Octet& octet : {Octet{u"IP1", u"127"}, Octet{u"IP2", u"0"}, Octet{u"IP3", u"0"}, Octet{u"IP4", u"1"}}) {
    if (!listens) written = written && WritePrivateProfileStringW(u"Common", octet.key, octet.value, settings);
  }
  return written;
}

std::string PeerNameOf(HWND window) {
  WCHAR text[64] = {};
  GetDlgItemTextW(window, kPeerName, text, 64);
  std::string utf8;
  platform::Utf16ToUtf8(text, utf8);
  return utf8;
}

void ForgetPeerName(HWND window) { SetDlgItemTextW(window, kPeerName, u""); }

bool ShownWhenLinked(const tdlink::testing::StartedProgram& program, HWND window, const std::string& peer,
                     size_t linkUp) {
  using tdlink::testing::PollUntil;
  if (!PollUntil([&] { return PeerNameOf(window) == peer; }, kDeadline)) return false;
  // A show before the peer-speed answer would be undone by it.
  if (!tdftui_link_test::LinkUpHandled(program, linkUp)) return false;
  PostMessageW(window, kUiShow, 1, 0);
  return PollUntil([&] { return IsWindowVisible(window); }, kDeadline);
}

size_t CountSaid(const tdlink::testing::StartedProgram& program, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : program.DebugOutput()) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

std::string AllSaid(const tdlink::testing::StartedProgram& program) {
  std::string said;
  for (const std::string& line : program.DebugOutput()) said += line.substr(0, line.find('\n')) + " | ";
  return said;
}

bool SomeoneListensOn(unsigned port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      size_t colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
        return true;
    }
  }
  return false;
}

bool EndWithClose(tdlink::testing::StartedProgram& program) {
  tdlink::testing::StartedProgram closer(u"\"C:\\Program Files\\TD\\TdftUI.exe\" Close");
  return closer.ExitCode(kGenerousMilliseconds) != 0xFFFFFFFFu && program.ExitCode(kGenerousMilliseconds) != 0xFFFFFFFFu;
}

}  // namespace tdftui_test
