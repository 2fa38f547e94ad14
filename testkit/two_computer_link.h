// One side of a file-transfer link between two computers: what it learnt once its link is up
// (the peer's computer name, transport and speeds, the connections it has), how it ends - it ends
// the link itself, or it waits to hear the other side end it - and the events it heard. The two
// sides agree over the cable: the side that waits tells the other, once it has looked at its own
// link, that the link may end.
#pragma once

#include <string>

#include "tdft_api.h"
#include "platform/machine/computer_scenario.h"
#include "testkit/link_event_waiter.h"

namespace tdft_test {

struct LinkSideAction {
  static LinkSideAction End(ULONG shutdownFlags) { return {shutdownFlags, 0}; }
  static LinkSideAction WaitFor(ULONG event) { return {0, event}; }
  ULONG shutdownFlags;  // the side ends the link with these
  ULONG awaited;        // or it waits for this event
};

// Names this process's computer after the scenario's (a computer that is not booted has no name
// of its own).
void TakeComputerName(const platform::machine::ScenarioContext& context);

// Waits for the link to come up and records what the side learnt: "peer", "speeds" as
// "<transport> <local> <peer>" in Mbit/s, "connections" as the kinds of the control, master and
// slave connections, "brand" as the brand number. False when the link did not come up.
bool ReportWhenUp(platform::machine::ScenarioContext& context, ITdftLink* link, LinkEventWaiter& events);

// Tells the other side `word` over the cable and hears the same word from it: both sides are then
// at the same step.
bool ExchangeWord(platform::machine::ScenarioContext& context, char word);

// Ends a side whose link is up as `action` says.
void EndLinkSide(platform::machine::ScenarioContext& context, ITdftLink* link, LinkEventWaiter& events,
                 const LinkSideAction& action);

// ReportWhenUp, then EndLinkSide. False when the link did not come up.
bool RunLinkSide(platform::machine::ScenarioContext& context, ITdftLink* link, LinkEventWaiter& events,
                 const LinkSideAction& action);

// A started link over TCP on loopback whose events go to `events`: the listener (`role` set)
// takes a free port and tells the client over the cable, the client tries that port until it is
// heard. Null, with the failure recorded, when the link could not be made or started.
ITdftLink* StartTcpLink(platform::machine::ScenarioContext& context, BYTE role, LinkEventWaiter& events);

// A started link over DmaSet2 of the link device at `devicePath` whose events go to `events`: the
// host computer (`host`) takes role 0, the controller computer role 1. Null, with the failure
// recorded, when the link could not be made or started.
ITdftLink* StartCableLink(platform::machine::ScenarioContext& context, bool host, const std::u16string& devicePath,
                          LinkEventWaiter& events);

// Lets go of the side's link and waits until it has ended: its last reference may go on one of
// the link's own threads, after the event the side waited for, and the side must not tear its
// library down or end while the link still ends there.
void ReleaseLink(platform::machine::ScenarioContext& context, ITdftLink* link);

// Records every event the link raised, in order, as "events" ("up down peer-closed ...").
void ReportEvents(platform::machine::ScenarioContext& context, LinkEventWaiter& events);

}  // namespace tdft_test
