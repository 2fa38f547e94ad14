// One side's part in a two-computer copy run over a file-transfer link that is up. Both sides
// build the same tree in their work folder "C:\copy-run" (the same layout gives the same bytes,
// times and attributes): "source". A side that copies sends its source to the peer's
// "from-<its computer name>", fetches that back into its own "back" and checks "back" against its
// source; a side whose peer copies checks what arrived against its own source once the peer says
// it is through. The sides start together (they tell each other over the cable), so two sides
// that both copy do so at the same time.
//
// Results: "round trip" and "arrived" are "same" when checked and equal (otherwise the failure
// names the first difference); a copying side also records "bytes", "to peer seconds" and
// "back seconds" (wall time).
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "tdft_api.h"
#include "platform/machine/computer_scenario.h"
#include "testkit/file_tree.h"
#include "testkit/link_computers.h"
#include "testkit/link_event_waiter.h"

namespace tdft_test {

struct CopyRoles {
  bool copies;      // this side copies its tree to the peer and back
  bool peerCopies;  // the peer copies its tree here
};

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
