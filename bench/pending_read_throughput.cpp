// Does a read left pending on a data channel slow the channel's writes the other way? The two
// computers joined by the cable move 4 MiB writes on DmaSet0 one way, in rounds that alternate
// between the writing side having nothing else on the channel and the writing side having a
// 1 KiB read pending on the same channel the other way (as a file-transfer link's reader keeps one
// while its side sends a chunk). The receiving side ends a round with the pending read's 1 KiB.
// Both directions, each figure the median of its rounds, in the same run.
//
// Usage: pending_read_throughput <host settings> <controller settings> [MiB per round, default 64]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/computer_scenario.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/channel_throughput.h"
#include "testkit/link_computers.h"
#include "testkit/piece_stream.h"

namespace {

using platform::machine::ScenarioContext;
using tdlink::bench::PieceStream;
using tdlink::system_testing::Channel;
using tdlink::system_testing::LinkedComputer;

constexpr int kChannel = 0;
constexpr size_t kUnit = 1024;
// Rounds of each kind; the kinds alternate.
constexpr int kRounds = 7;

DWORD RequestWaitMs() {
  using namespace tdlink::system_testing;
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count() * kTimeScale);
}

// The writing side: `total` bytes in 4 MiB writes, with a 1 KiB read pending the other way on
// a second handle of the same channel when `pendingRead`. The read ends with the receiver's unit.
bool SendRound(PieceStream& stream, Channel& readHandle, bool pendingRead) {
  std::unique_ptr<tdlink::system_testing::Transfer> read;
  if (pendingRead) read = readHandle.StartRead(kUnit);
  const bool sent = stream.Move(tdlink::bench::ChannelBytes(), false);
  if (!read) return sent;
  return read->Wait() && read->Succeeded() && read->Bytes() == kUnit && sent;
}

// The receiving side: the rate of `total` bytes, then the unit that ends the writer's pending read.
std::optional<double> ReceiveRound(PieceStream& stream, bool pendingRead) {
  std::optional<double> rate = stream.ReceiveRate(tdlink::bench::ChannelBytes());
  if (rate && pendingRead && !stream.Move(kUnit, false)) return std::nullopt;
  return rate;
}

double Median(std::vector<double> figures) {
  if (figures.empty()) return 0;
  std::nth_element(figures.begin(), figures.begin() + figures.size() / 2, figures.end());
  return figures[figures.size() / 2];
}

// The median as `name`, every round's MiB/s as "<name> rounds".
void RecordRounds(ScenarioContext& context, const std::string& name, const std::vector<double>& all) {
  context.Result(name, std::to_string(Median(all)));
  std::string text;
  for (double figure : all) text += (text.empty() ? "" : " ") + std::to_string(static_cast<int>(figure + 0.5));
  context.Result(name + " rounds", text);
}

// One direction's round on either side: the receiver records its rate.
bool RunRound(ScenarioContext& context, LinkedComputer& link, bool hostSends, bool pendingRead, PieceStream& stream,
              Channel& readHandle, std::vector<double>& rates) {
  if (link.host == hostSends) {
    if (SendRound(stream, readHandle, pendingRead)) return true;
    context.Fail(std::string("a round's writes failed") + (pendingRead ? " with a read pending" : ""));
    return false;
  }
  std::optional<double> rate = ReceiveRound(stream, pendingRead);
  if (!rate) {
    context.Fail(std::string("a round's reads failed") + (pendingRead ? " with a read pending" : ""));
    return false;
  }
  rates.push_back(*rate);
  return true;
}

void MeasureWithAndWithoutPendingRead(ScenarioContext& context, LinkedComputer& link) {
  PieceStream stream(link.devicePath, kChannel, RequestWaitMs());
  Channel readHandle(link.devicePath, kChannel);
  // What this side receives: the host's rates are controller to host.
  std::vector<double> plain, pending;
  bool ok = readHandle.IsOpen();
  if (!ok) context.Fail("DmaSet0 did not open a second time: error " + std::to_string(readHandle.OpenError()));
  for (int round = 0; ok && round < 2 * kRounds; ++round) {
    const bool pendingRead = round % 2 == 1;
    std::vector<double>& rates = pendingRead ? pending : plain;
    ok = RunRound(context, link, true, pendingRead, stream, readHandle, rates) &&
         RunRound(context, link, false, pendingRead, stream, readHandle, rates);
  }
  const std::string toHere = link.host ? "controller to host" : "host to controller";
  RecordRounds(context, toHere, plain);
  RecordRounds(context, toHere + " with a read pending", pending);
  if (!tdlink::system_testing::FinishTogether(link)) context.Fail("the sides did not finish together");
}

TD_COMPUTER_SCENARIO(PendingReadHost) {
  return tdlink::system_testing::RunLinkSide(context, true, MeasureWithAndWithoutPendingRead);
}
TD_COMPUTER_SCENARIO(PendingReadController) {
  return tdlink::system_testing::RunLinkSide(context, false, MeasureWithAndWithoutPendingRead);
}

void PrintDirection(tdlink::bench::Results& receiver, const std::string& name) {
  const double plain = std::atof(receiver[name].c_str());
  const double pending = std::atof(receiver[name + " with a read pending"].c_str());
  std::printf("  %s: %8.1f MiB/s alone, %8.1f MiB/s with a read pending the other way (ratio %.3f)\n", name.c_str(),
              plain, pending, plain > 0 ? pending / plain : 0);
  std::printf("    rounds alone:          %s\n", receiver[name + " rounds"].c_str());
  std::printf("    rounds with the read:  %s\n", receiver[name + " with a read pending rounds"].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int scenarioCode = platform::machine::RunRequestedScenario();
  if (scenarioCode >= 0) return scenarioCode;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: pending_read_throughput <host settings> <controller settings> [MiB per round]\n");
    return 2;
  }
  if (argc == 4) tdlink::bench::SetChannelMegabytes(argv[3]);
  auto outcome = platform::machine::RunTwoComputers({"TDHOST", "PendingReadHost", argv[1]},
                                                    {"TDCTRL", "PendingReadController", argv[2]},
                                                    std::chrono::minutes(10));
  if (!outcome.Passed()) {
    std::fprintf(stderr, "%s", outcome.Describe().c_str());
    return 1;
  }
  std::printf("DmaSet0, %zu MiB a round in 4 MiB writes, the median of %d rounds of each kind, alternating:\n",
              tdlink::bench::ChannelBytes() >> 20, kRounds);
  PrintDirection(outcome.second.results, "host to controller");
  PrintDirection(outcome.first.results, "controller to host");
  return 0;
}
