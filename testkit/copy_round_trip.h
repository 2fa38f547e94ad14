// A computer's scenario runs one side of the two-computer copy round trip (testkit/tree_round_trip.h)
// over a file-transfer link, meeting the other side over the cable: over TCP on loopback, or over
// the link device of a booted computer. Besides the round trip's results, each side records "cpu
// seconds copying": what its computer's process used between the two meetings.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "tdft_api.h"
#include "platform/machine/computer_scenario.h"
#include "testkit/file_tree.h"
#include "testkit/link_computers.h"
#include "testkit/link_event_waiter.h"
#include "testkit/tree_round_trip.h"

namespace tdft_test {

// The round trip with the scenario's computer name, meeting the other side over the cable.
void RunCopyRoundTrip(platform::machine::ScenarioContext& context, ITdftLink* link, LinkEventWaiter& events,
                      const TreeLayout& layout, const CopyRoles& roles,
                      std::chrono::seconds perRequest = std::chrono::seconds(20));

// A computer that was not booted, its drive C: a scratch folder, runs the round trip over a link
// over TCP on loopback (the listener with `role` set, which ends the link once both are through).
// The scenario's result.
int RunTcpCopySide(platform::machine::ScenarioContext& context, BYTE role, const TreeLayout& layout,
                   const CopyRoles& roles, std::chrono::seconds perRequest = std::chrono::seconds(20));

// A booted computer of the cable runs the round trip over a link on its link device's DmaSet2: the
// host computer copies and ends the link, the controller computer serves.
void RunCableCopySide(platform::machine::ScenarioContext& context, tdlink::system_testing::LinkedComputer& computer,
                      const TreeLayout& layout, std::chrono::seconds perRequest = std::chrono::seconds(20));

// The MiB/s of a copying side's leg from its results: "to peer seconds" or "back seconds".
double CopyMegabytesPerSecond(std::map<std::string, std::string>& results, const std::string& secondsKey);

}  // namespace tdft_test
