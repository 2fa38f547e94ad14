// One side of a file-transfer link between two computers: what it learnt once its link is up
// (the peer's computer name, transport and speeds, the connections it has), how it ends - it ends
// the link itself, or it waits to hear the other side end it - and the events it heard. The two
// sides agree over the cable: the side that waits tells the other, once it has looked at its own
// link, that the link may end.
#pragma once

#include <string>

#include "lib/filetransfer/tdft_api.h"
#include "lib/filetransfer/tests/link_event_waiter.h"
#include "platform/machine/computer_scenario.h"
#include "platform/machine/two_computer_harness.h"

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

// ReportWhenUp, then ends as `action` says. False when the link did not come up.
bool RunLinkSide(platform::machine::ScenarioContext& context, ITdftLink* link, LinkEventWaiter& events,
                 const LinkSideAction& action);

// Lets go of the side's link and waits until it has ended: its last reference may go on one of
// the link's own threads, after the event the side waited for, and the side must not tear its
// library down or end while the link still ends there.
void ReleaseLink(platform::machine::ScenarioContext& context, ITdftLink* link);

// Records every event the link raised, in order, as "events" ("up down peer-closed ...").
void ReportEvents(platform::machine::ScenarioContext& context, LinkEventWaiter& events);

// The results of a side whose link came up to `peer`.
void ExpectLinkedTo(platform::machine::ComputerOutcome& side, const std::string& peer, const std::string& speeds,
                    const std::string& connections);

}  // namespace tdft_test
