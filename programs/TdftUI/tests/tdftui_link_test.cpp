// TdftUI.exe on both computers of the cable: each finds its link device (the controller computer
// its controller-side class, the host computer the USB-host one), brings the file-transfer link
// up, and then the link manager's show puts the window up centred at the skin's size with the
// peer's name; a second instance's "Close" ends each one cleanly, the link released.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <map>
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"
#include "testkit/two_computer_link.h"

namespace {

using platform::machine::ScenarioContext;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::testing::PollUntil;
using tdlink::testing::StartedProgram;

constexpr auto kDeadline = std::chrono::seconds(60);
constexpr DWORD kGenerousMilliseconds = 60000;
constexpr UINT kUiShow = WM_USER + 7;
constexpr UINT kPeerName = 1037;
constexpr int kSkinWidth = 300;
constexpr int kSkinHeight = 200;
constexpr char kBothShown = 's';

bool WriteFileText(const std::u16string& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == text.size();
}

// A skin whose main window is kSkinWidth x kSkinHeight, whatever brand the link names.
bool WriteSkin() {
  const std::u16string folder = u"C:\\Program Files\\TD\\";
  CreateDirectoryW((folder + u"UI").c_str(), nullptr);
  CreateDirectoryW((folder + u"UI\\Default").c_str(), nullptr);
  std::string brands = "[Common]\r\nUI_LANG=ENU\r\n";
  for (const char* brand : {"0", "1001"})
    brands += std::string("[") + brand + "]\r\nUI_NAME=Default\r\nUI_TDFT_PATH=TDFT\r\n";
  return WriteFileText(folder + u"UxS.dat", brands) &&
         WriteFileText(folder + u"UI\\Default\\tduis.dat", "[ENU]\r\nMAIN_WINDOW_SW=" + std::to_string(kSkinWidth) +
                                                               "\r\nMAIN_WINDOW_SH=" + std::to_string(kSkinHeight) +
                                                               "\r\n");
}

bool IsCentred(HWND window) {
  RECT place{};
  GetWindowRect(window, &place);
  LONG x = GetSystemMetrics(SM_CXSCREEN) / 2 - kSkinWidth / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2 - kSkinHeight / 2;
  return place.left == x && place.top == y && place.right - place.left == kSkinWidth &&
         place.bottom - place.top == kSkinHeight;
}

std::string PlaceOf(HWND window) {
  RECT place{};
  GetWindowRect(window, &place);
  return std::to_string(place.left) + "," + std::to_string(place.top) + " " + std::to_string(place.right - place.left) +
         "x" + std::to_string(place.bottom - place.top);
}

void ShowAfterLinkUp(ScenarioContext& context, LinkedComputer&) {
  std::string error;
  if (tdlink::testing::InstallProgram(TDFTUI_PROGRAM_FILE, "TdftUI.exe", &error).empty()) return context.Fail(error);
  if (!WriteSkin()) return context.Fail("no skin written");
  StartedProgram program(u"\"C:\\Program Files\\TD\\TdftUI.exe\"");
  if (!program.Started()) return context.Fail("TdftUI.exe did not start");
  HWND window = tdlink::testing::WaitForWindowByTitle(u"KVT-TDFT", kDeadline);
  if (window == nullptr) return context.Fail("no main window");

  // Link-up centres the hidden window at the skin's size; the show then puts it up there.
  bool linkedUp = PollUntil([&] { return IsCentred(window); }, kDeadline);
  context.Result("hidden at link-up", linkedUp && !IsWindowVisible(window) ? "centred" : PlaceOf(window));
  PostMessageW(window, kUiShow, 1, 0);
  bool shown = PollUntil([&] { return IsWindowVisible(window) && IsCentred(window); }, kDeadline);
  context.Result("shown", shown ? "centred" : PlaceOf(window));
  WCHAR peer[64] = {};
  GetDlgItemTextW(window, kPeerName, peer, 64);
  std::string peerName;
  platform::Utf16ToUtf8(peer, peerName);
  context.Result("peer name", peerName);
  if (!tdft_test::ExchangeWord(context, kBothShown)) context.Fail("the other side never showed its window");

  StartedProgram closer(u"\"C:\\Program Files\\TD\\TdftUI.exe\" Close");
  context.Result("closer ended", closer.ExitCode(kGenerousMilliseconds) != 0xFFFFFFFFu ? "yes" : "no");
  context.Result("ended", program.ExitCode(kGenerousMilliseconds) != 0xFFFFFFFFu ? "yes" : "no");
  context.Result("said free", program.Said("free() - m_pTdftLink") ? "yes" : "no");
}

TD_COMPUTER_SCENARIO(TdftUiHostShows) { return RunLinkSide(context, true, ShowAfterLinkUp); }
TD_COMPUTER_SCENARIO(TdftUiControllerShows) { return RunLinkSide(context, false, ShowAfterLinkUp); }

TEST(TdftUiLink, BothSidesLinkUpAndTheShowPutsTheWindowUpCentredWithThePeersName) {
  tdlink::system_testing::ComputersFolder folder;
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "TdftUiHostShows", folder.Write("TDHOST", tdlink::system_testing::HostSide())},
      {"TDCTRL", "TdftUiControllerShows", folder.Write("TDCTRL", tdlink::system_testing::ControllerSide())},
      std::chrono::seconds(240));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  struct Side {
    const char* what;
    std::map<std::string, std::string>& results;
    const char* peer;
  };
  for (const Side& side : {Side{"host", outcome.first.results, "TDCTRL"}, Side{"controller", outcome.second.results, "TDHOST"}}) {
    SCOPED_TRACE(side.what);
    EXPECT_EQ(side.results["hidden at link-up"], "centred");
    EXPECT_EQ(side.results["shown"], "centred");
    EXPECT_EQ(side.results["peer name"], side.peer);
    EXPECT_EQ(side.results["closer ended"], "yes");
    EXPECT_EQ(side.results["ended"], "yes");
    EXPECT_EQ(side.results["said free"], "yes");
    EXPECT_EQ(side.results["shutdown"], "clean");
  }
}

}  // namespace
