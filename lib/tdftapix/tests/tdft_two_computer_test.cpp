// Two computers, each its own process, bring a file-transfer link up over TCP on loopback: each
// learns the other's computer name, transport and speed and finds the connections of its role;
// then one side ends the link and the other hears how: a bye is the peer closing, a transport
// dropped without one is the link going down, once. The side that ends hears nothing more.
//
// The cable carries the listener's port to the client and, once the side that waits has looked at
// its link, the word that the other side may end it.
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/tdftapix/tests/linked_side_expectations.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/library_thread.h"
#include "testkit/link_event_waiter.h"
#include "testkit/socket_test_support.h"
#include "testkit/two_computer_link.h"

namespace {

using platform::machine::ScenarioContext;
using tdft_test::LinkEventWaiter;
using tdft_test::LinkSideAction;

int TcpSide(ScenarioContext& context, BYTE role, const LinkSideAction& action) {
  tdft_test::TakeComputerName(context);
  tdft_test::LibraryThread library;
  LinkEventWaiter events;
  ITdftLink* link = tdft_test::StartTcpLink(context, role, events);
  if (link == nullptr) return 1;
  tdft_test::RunLinkSide(context, link, events, action);
  tdft_test::ReleaseLink(context, link);
  tdft_test::ReportEvents(context, events);
  return 0;
}

const LinkSideAction kSaysBye = LinkSideAction::End(TDFT_SHUTDOWN_SEND_BYE | TDFT_SHUTDOWN_CLOSE);
const LinkSideAction kDisconnects = LinkSideAction::End(TDFT_SHUTDOWN_DISCONNECT);
const LinkSideAction kHearsPeerClosing = LinkSideAction::WaitFor(TDFT_EVENT_PEER_CLOSED);
const LinkSideAction kHearsLinkDown = LinkSideAction::WaitFor(TDFT_EVENT_LINK_DOWN);

TD_COMPUTER_SCENARIO(TcpListenerHearsBye) { return TcpSide(context, 1, kHearsPeerClosing); }
TD_COMPUTER_SCENARIO(TcpClientSaysBye) { return TcpSide(context, 0, kSaysBye); }
TD_COMPUTER_SCENARIO(TcpListenerDisconnects) { return TcpSide(context, 1, kDisconnects); }
TD_COMPUTER_SCENARIO(TcpClientHearsLinkDown) { return TcpSide(context, 0, kHearsLinkDown); }

struct Ending {
  const char* what;
  const char* listener;
  const char* client;
  const char* listenerHeard;
  const char* clientHeard;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.what; }

class TdftTcpTwoComputers : public ::testing::TestWithParam<Ending> {};

TEST_P(TdftTcpTwoComputers, ALinkComesUpAndTheOtherSideHearsHowItEnded) {
  const Ending& ending = GetParam();
  auto outcome = platform::machine::RunTwoComputers({"TDHOST", ending.listener}, {"TDCTRL", ending.client},
                                                    std::chrono::seconds(60));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  tdft_test::ExpectLinkedTo(outcome.first, "TDCTRL", "2 1000 1000", "012");
  tdft_test::ExpectLinkedTo(outcome.second, "TDHOST", "2 1000 1000", "012");
  EXPECT_EQ(outcome.first.results["events"], ending.listenerHeard);
  EXPECT_EQ(outcome.second.results["events"], ending.clientHeard);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TdftTcpTwoComputers,
    ::testing::Values(Ending{"Bye", "TcpListenerHearsBye", "TcpClientSaysBye", "up peer-closed", "up"},
                      Ending{"TransportLoss", "TcpListenerDisconnects", "TcpClientHearsLinkDown", "up",
                             "up down"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
