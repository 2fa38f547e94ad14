// TdftUI.exe on two computers over TCP ("tdft.dat": USB=0; the host computer's program listens
// with SERVER=1, the controller computer's connects to 127.0.0.1): both link up with each other's
// name and connections, so the show puts each window up. The listening side then serves three
// programs of the other side in turn while another program keeps changing the clipboard: one
// that says goodbye as it goes (peer closed), one that just goes (link down), and one that ends
// together with the listener. Each loss hides the window, ends what waits on the program's
// interrupt event and frees the link; the link is made again, listening, for the next.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/utf16_text.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/computer_programs.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"
#include "testkit/scripted_user.h"
#include "testkit/two_computer_link.h"
#include "tdftui_link_fixture.h"
#include "tdftui_window_probe.h"
#include "testkit/tdftui_window.h"

namespace {

using platform::machine::ScenarioContext;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::RunLinkSide;
using tdlink::testing::PollUntil;
using tdlink::testing::StartedProgram;
using tdftui_test::CountSaid;
using tdftui_test::SomeoneListensOn;
using tdftui_test::ShownWhenLinked;
using tdftui_test::kTcpPort;
using tdlink::testing::tdftui::kDeadline;
using tdlink::testing::tdftui::kGenerousMilliseconds;
using tdlink::testing::tdftui::kUiShow;
using tdftui_link_test::kPeerEnded;

constexpr int kPeers = 3;
constexpr char kListening = 'l';
constexpr char kBothShown = 's';
constexpr const char16_t* kProgram = u"\"C:\\Program Files\\TD\\TdftUI.exe\"";
constexpr const char* kLinkMade = "Init() after lock";

// Installs the program with its TCP settings; false with the failure said.
bool InstallForTcp(ScenarioContext& context, bool listens) {
  std::string error;
  if (!tdftui_test::InstallTdftUi(&error)) {
    context.Fail(error);
    return false;
  }
  const bool written = tdftui_test::WriteTcpSettings(listens);
  if (!written) context.Fail("no tdft.dat written");
  return written;
}

// A thread of another program waiting on the program's "eventInterrupt", as a thread waiting
// for a session does: whether a link loss ended its wait.
class InterruptWaiter {
 public:
  InterruptWaiter() : event_(OpenEventW(SYNCHRONIZE, FALSE, u"eventInterrupt")) {
    // A loss before this one left the event set: the wait is for the next.
    if (event_ != nullptr) WaitForSingleObject(event_, 0);
    thread_ = std::thread([this] { ended_ = event_ != nullptr && WaitForSingleObject(event_, kGenerousMilliseconds) == WAIT_OBJECT_0; });
  }
  ~InterruptWaiter() {
    if (thread_.joinable()) thread_.join();
    if (event_ != nullptr) CloseHandle(event_);
  }
  bool Ended() {
    thread_.join();
    return ended_;
  }

 private:
  HANDLE event_;
  bool ended_ = false;
  std::thread thread_;
};

// Another program that changes the clipboard again and again, each change told to the
// program, the clipboard's viewer, while it runs.
class ClipboardChanger {
 public:
  ClipboardChanger() : thread_([this] { Change(); }) {}
  ~ClipboardChanger() { Stop(); }
  // Stops the changes; how many were made.
  int Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return changes_;
  }

 private:
  void Change() {
    static constexpr char16_t kText[] = u"changed";
    while (!stop_) {
      if (!OpenClipboard(nullptr)) continue;
      EmptyClipboard();
      HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, sizeof(kText));
      if (void* bytes = text != nullptr ? GlobalLock(text) : nullptr) {
        std::memcpy(bytes, kText, sizeof(kText));
        GlobalUnlock(text);
        if (SetClipboardData(CF_UNICODETEXT, text) != nullptr) ++changes_;
      }
      CloseClipboard();
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> changes_{0};
  std::thread thread_;
};

// Serves the other side's programs in turn while the clipboard keeps changing: the first two
// go (with a bye, then without), the third ends at the moment this one does, so that this
// program's end races that link's events.
void ListensForThreePeers(ScenarioContext& context, LinkedComputer&) {
  if (!InstallForTcp(context, true)) return;
  // The program's port is fixed: a listener of another run on this machine would take its peers.
  if (!PollUntil([] { return !SomeoneListensOn(kTcpPort); }, kDeadline)) return context.Fail("the port is held");
  StartedProgram program(kProgram);
  HWND window = tdlink::testing::WaitForWindowByTitle(u"KVT-TDFT", kDeadline);
  if (window == nullptr) return context.Fail("no main window");
  ClipboardChanger clipboard;
  for (int peer = 0; peer < kPeers; ++peer) {
    const std::string round = " " + std::to_string(peer);
    // Each link is made before the other side's next program starts.
    if (!PollUntil([&] { return CountSaid(program, kLinkMade) == static_cast<size_t>(peer) + 1; }, kDeadline))
      return context.Fail("no link made for peer" + round);
    if (!tdft_test::ExchangeWord(context, kListening)) return context.Fail("the peer never heard of the listener");
    const bool shown = ShownWhenLinked(program, window, "TDCTRL", peer + 1);
    context.Result("shown" + round, shown ? "yes" : "no");
    if (!shown) context.Result("said" + round, tdftui_test::AllSaid(program));
    tdftui_test::ForgetPeerName(window);  // the next link-up must write the name again
    std::unique_ptr<InterruptWaiter> waiter = std::make_unique<InterruptWaiter>();
    if (!tdft_test::ExchangeWord(context, kBothShown)) {
      return context.Fail("the peer never showed" + round + "; the program said: " + tdftui_test::AllSaid(program));
    }
    if (peer == kPeers - 1) break;
    if (!tdft_test::ExchangeWord(context, kPeerEnded)) return context.Fail("the peer never ended" + round);
    context.Result("hidden" + round, PollUntil([&] { return !IsWindowVisible(window); }, kDeadline) ? "yes" : "no");
    context.Result("waiter ended" + round, waiter->Ended() ? "yes" : "no");
    if (peer == 1) {
      // The link went down with the connections: a show now finds none.
      PostMessageW(window, kUiShow, 1, 0);
      tdlink::testing::ScriptedUser user;
      std::optional<tdlink::testing::MessageBoxView> box = user.WaitForMessageBox(program.ProcessId());
      context.Result("show after the loss", box ? platform::NarrowUtf16(box->text.c_str()) : user.LastError());
      if (box) user.AnswerMessageBox(IDOK, program.ProcessId());
    }
  }
  context.Result("ended", tdftui_test::EndWithClose(program) ? "yes" : "no");
  context.Result("clipboard changed", clipboard.Stop() > 0 ? "yes" : "no");
  if (!tdft_test::ExchangeWord(context, kPeerEnded)) context.Fail("the last peer never ended");
}

void ConnectsThreeTimes(ScenarioContext& context, LinkedComputer&) {
  if (!InstallForTcp(context, false)) return;
  for (int peer = 0; peer < kPeers; ++peer) {
    const std::string round = " " + std::to_string(peer);
    if (!tdft_test::ExchangeWord(context, kListening)) return context.Fail("the listener never said" + round);
    if (!PollUntil([] { return SomeoneListensOn(kTcpPort); }, kDeadline)) return context.Fail("nobody listens" + round);
    StartedProgram program(kProgram);
    HWND window = tdlink::testing::WaitForWindowByTitle(u"KVT-TDFT", kDeadline);
    if (window == nullptr) return context.Fail("no main window" + round);
    const bool shown = ShownWhenLinked(program, window, "TDHOST", 1);
    context.Result("shown" + round, shown ? "yes" : "no");
    if (!shown) context.Result("said" + round, tdftui_test::AllSaid(program));
    if (!tdft_test::ExchangeWord(context, kBothShown)) return context.Fail("the listener never showed" + round);
    // The first says goodbye: the end of the session frees its link with a bye.
    if (peer == 0) PostMessageW(window, WM_ENDSESSION, TRUE, 0);
    context.Result("ended" + round, tdftui_test::EndWithClose(program) ? "yes" : "no");
    if (!tdft_test::ExchangeWord(context, kPeerEnded)) return context.Fail("the listener never heard" + round);
  }
}

TD_COMPUTER_SCENARIO(TdftUiTcpListener) { return RunLinkSide(context, true, ListensForThreePeers); }
TD_COMPUTER_SCENARIO(TdftUiTcpClient) { return RunLinkSide(context, false, ConnectsThreeTimes); }

}  // namespace

TEST(TdftUiTcpLink, BothSidesLinkUpAndTheListenerServesEachNextPeerAfterAByeAndAfterALinkDown) {
  auto outcome = tdlink::system_testing::RunHostAndController("TdftUiTcpListener", "TdftUiTcpClient");
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  std::map<std::string, std::string>& listener = outcome.first.results;
  std::map<std::string, std::string>& client = outcome.second.results;
  for (int peer = 0; peer < kPeers; ++peer) {
    const std::string round = " " + std::to_string(peer);
    SCOPED_TRACE("peer" + round);
    EXPECT_EQ(listener["shown" + round], "yes") << listener["said" + round];
    EXPECT_EQ(client["shown" + round], "yes") << client["said" + round];
    EXPECT_EQ(client["ended" + round], "yes");
    if (peer == kPeers - 1) break;  // it ended with the listener
    EXPECT_EQ(listener["hidden" + round], "yes");
    EXPECT_EQ(listener["waiter ended" + round], "yes") << "no thread waits for ever after a loss";
  }
  EXPECT_EQ(listener["show after the loss"], "Disconnect");
  EXPECT_EQ(listener["ended"], "yes") << "its end raced the last link's events";
  EXPECT_EQ(listener["clipboard changed"], "yes");
  for (auto* results : {&listener, &client}) EXPECT_EQ((*results)["shutdown"], "clean");
}
