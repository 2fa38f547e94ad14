// One data channel's throughput between the two computers of the link (4 MiB writes on the sending
// side, 4 MiB reads on the receiving side, both ways), the link coming up as each side sees it
// (speed, channels), and a plain local-socket stream between two processes moving the same bytes,
// for the programs that start the two computers joined by the cable.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "platform/base/windows_types.h"
#include "platform/machine/computer_scenario.h"
#include "testkit/cable_bulk_stream.h"
#include "testkit/link_computers.h"

namespace tdlink::bench {

// The bytes each way: the MiB in the environment's TDLINK_THROUGHPUT_MIB (at least 8, 64 when
// unset), which the computers' processes inherit from the program that starts them.
size_t ChannelBytes();
void SetChannelMegabytes(const char* megabytes);
// How long one channel request may take, in platform milliseconds at the link's time scale.
DWORD RequestWaitMs();

// On each side once its link interface is there: the host records "speed", each side
// "channels" and the MiB/s of what it received on DmaSet0 ("host to controller" on the
// controller computer, "controller to host" on the host). The host computer sends first. Then the
// same from a program of each computer in a process of its own ("... from a program"). The two
// alternate for a few rounds; each figure is the median of its rounds, "... rounds" lists them all.
// "cpu seconds" and "cpu seconds from a program" are what the computer's processes used in all
// the rounds of each kind, "rounds" how many there were.
void MeasureChannelBothWays(platform::machine::ScenarioContext& context,
                            tdlink::system_testing::LinkedComputer& link);

// MiB/s of `total` bytes from a child process through a local socket in 4 MiB writes and reads,
// counted from the end of the first piece as the channel's figure is; 0 when it failed.
double SocketStream(size_t total);

using Results = std::map<std::string, std::string>;

// The raw cable model both ways (testkit/cable_bulk_stream.h) in rounds of `total` bytes, each
// figure the median of its rounds.
struct CableYardstick {
  StreamFigures out;  // host to device
  StreamFigures in;   // device to host
  int rounds = 0;     // each way
};
// Rounds taken in turns with the channel's (testkit/yardstick_turns.h) while `computers` runs the
// two computers measuring it: a round each way before each of the channel's rounds, so that both
// figures come from the same minutes of the machine. The cable's child process is forked before
// `computers` starts (a fork later would mark the running process's pages copy-on-write).
CableYardstick MeasureCableInTurns(size_t total, const std::function<void()>& computers);

// Prints the link coming up (speed, each side's channels).
void PrintLinkUp(Results& host, Results& controller);
// Prints the channel's figures both ways against the socket stream and the raw cable and their
// ratios, the figures from programs' processes against the in-process ones, and the CPU seconds
// per GiB of each.
void PrintChannelFigures(Results& host, Results& controller, size_t total, double socket, const CableYardstick& cable);

}  // namespace tdlink::bench
