// One side's part in a copy round trip over a file-transfer link that is up, whoever runs it: the
// scenario of a computer, or a program of the computer in a process of its own. Both sides build
// the same tree in their work folder "C:\copy-run" (the same layout gives the same bytes, times
// and attributes): "source". A side that copies sends its source to the peer's
// "from-<its computer name>", fetches that back into its own "back" and checks "back" against its
// source; a side whose peer copies checks what arrived against its own source once the peer says
// it is through. The sides meet before they start (so two sides that both copy do so at the same
// time) and once they are through.
//
// Results: "round trip" and "arrived" are "same" when checked and equal (otherwise the failure
// names the first difference); a copying side also records "bytes", "to peer seconds" and
// "back seconds" (wall time). Between the two meetings a side does nothing but copy (and connect to
// the peer for it); the copied trees are checked after the second.
#pragma once

#include <chrono>
#include <string>

#include "tdft_api.h"
#include "testkit/file_tree.h"
#include "testkit/link_event_waiter.h"

namespace tdft_test {

struct CopyRoles {
  bool copies;      // this side copies its tree to the peer and back
  bool peerCopies;  // the peer copies its tree here
};

// What the round trip needs of whoever runs it: where its findings go and how it meets the other
// side.
class RoundTripSide {
 public:
  virtual void Fail(const std::string& failure) = 0;
  virtual void Result(const std::string& name, const std::string& value) = 0;
  // Tells the other side `word` and hears the same word from it: both sides are then at the same
  // step. False when the other side did not come to it.
  virtual bool Meet(char word) = 0;
  // A copying side has its whole tree at the peer and fetches it back next.
  virtual void Sent() {}

 protected:
  ~RoundTripSide() = default;
};

// The round trip of `layout` between this side (its computer named `computerName`) and the peer
// of `link`. False when the sides did not meet at each step: the other side is gone or out of
// step, and nothing more is to be agreed with it.
bool RunTreeRoundTrip(RoundTripSide& side, const std::u16string& computerName, ITdftLink* link, LinkEventWaiter& events,
                      const TreeLayout& layout, const CopyRoles& roles, std::chrono::seconds perRequest);

}  // namespace tdft_test
