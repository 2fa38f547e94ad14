// Does a read left pending on a data channel slow the channel's writes the other way? The two
// computers joined by the cable move bytes on DmaSet0 one way, in rounds of four kinds that take
// turns: 4 MiB writes and reads, or each 4 MiB piece framed as a file-transfer link's chunk goes
// (a 1 KiB unit, the rest, a last unit: three requests on each side); each with the writing side
// alone on the channel or with a 1 KiB read of its own pending the other way (as the link's reader
// keeps one while its side sends a chunk), which the receiving side ends with a unit after the
// round. Both directions, each figure the median of its rounds, in the same run.
//
// Measured on a shared 8-core machine (load 8-12, 6 cores for the benchmark), the ratio to 4 MiB
// requests alone, medians of 7 rounds each, in 3 runs of 256 MiB a round:
//
// | kind | host to controller | controller to host |
// |---|---|---|
// | 4 MiB requests, a read pending | 0.98-1.20 | 0.88-1.12 |
// | framed chunks, alone | 0.77-0.94 | 0.60-0.98 |
// | framed chunks, a read pending | 0.76-0.99 | 0.62-0.90 |
//
// (5 runs of 64 MiB a round, 4 MiB requests only: 0.73-1.12 and 0.93-1.77 with the read pending.)
// A read pending the other way costs the writes nothing beyond the rounds' spread: each endpoint
// has its own request queue in both drivers, its own DMA channel on the bridge and its own pipe
// in the host controller, and an IN request with no data behind it only waits at the cable's
// device end. The framing's three requests a chunk cost up to two fifths on a loaded machine (two
// more requests a chunk, each through both drivers), never down to the quarter that a file
// copy's chunks got; so what a copy's bulk transfer waits for is not the channel.
//
// Usage: pending_read_throughput <host settings> <controller settings> [MiB per round, default 64]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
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
// Rounds of each kind; the kinds take turns.
constexpr int kRounds = 7;

// How a round moves its bytes: 4 MiB requests, or each 4 MiB piece framed as a file-transfer
// link's chunk goes (its first 1 KiB unit, the rest, a last unit, three requests on both sides);
// with or without the writing side's 1 KiB read pending the other way.
struct RoundKind {
  bool framed;
  bool pendingRead;
  std::string Suffix() const {
    return std::string(framed ? " in framed chunks" : "") + (pendingRead ? " with a read pending" : "");
  }
};

size_t PiecesIn(size_t total) { return total / tdlink::bench::kPiece; }

bool MoveFramedPiece(PieceStream& stream, bool read) {
  return stream.Move(kUnit, read) && stream.Move(tdlink::bench::kPiece - kUnit, read) && stream.Move(kUnit, read);
}

bool MovePieces(PieceStream& stream, size_t pieces, bool framed, bool read) {
  if (!framed) return stream.Move(pieces * tdlink::bench::kPiece, read);
  for (size_t i = 0; i < pieces; ++i)
    if (!MoveFramedPiece(stream, read)) return false;
  return true;
}

// MiB/s of what arrives after the first piece, so that the sender's start is left out.
std::optional<double> ReceivePiecesRate(PieceStream& stream, size_t pieces, bool framed) {
  if (!MovePieces(stream, 1, framed, true)) return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  if (!MovePieces(stream, pieces - 1, framed, true)) return std::nullopt;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t pieceBytes = tdlink::bench::kPiece + (framed ? kUnit : 0);
  return static_cast<double>((pieces - 1) * pieceBytes) / seconds / (1 << 20);
}

// The writing side, its read on a second handle of the same channel; the receiver's unit ends it.
bool SendRound(PieceStream& stream, Channel& readHandle, RoundKind kind) {
  std::unique_ptr<tdlink::system_testing::Transfer> read;
  if (kind.pendingRead) read = readHandle.StartRead(kUnit);
  const bool sent = MovePieces(stream, PiecesIn(tdlink::bench::ChannelBytes()), kind.framed, false);
  if (!read) return sent;
  return read->Wait() && read->Succeeded() && read->Bytes() == kUnit && sent;
}

// The receiving side: the rate, then the unit that ends the writer's pending read.
std::optional<double> ReceiveRound(PieceStream& stream, RoundKind kind) {
  std::optional<double> rate = ReceivePiecesRate(stream, PiecesIn(tdlink::bench::ChannelBytes()), kind.framed);
  if (rate && kind.pendingRead && !stream.Move(kUnit, false)) return std::nullopt;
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
bool RunRound(ScenarioContext& context, LinkedComputer& link, bool hostSends, RoundKind kind, PieceStream& stream,
              Channel& readHandle, std::vector<double>& rates) {
  if (link.host == hostSends) {
    if (SendRound(stream, readHandle, kind)) return true;
    context.Fail("a round's writes failed" + kind.Suffix());
    return false;
  }
  std::optional<double> rate = ReceiveRound(stream, kind);
  if (!rate) {
    context.Fail("a round's reads failed" + kind.Suffix());
    return false;
  }
  rates.push_back(*rate);
  return true;
}

constexpr RoundKind kKinds[] = {{false, false}, {false, true}, {true, false}, {true, true}};

void MeasureWithAndWithoutPendingRead(ScenarioContext& context, LinkedComputer& link) {
  PieceStream stream(link.devicePath, kChannel, tdlink::bench::RequestWaitMs());
  Channel readHandle(link.devicePath, kChannel);
  // What this side receives, per kind: the host's rates are controller to host.
  std::vector<double> rates[std::size(kKinds)];
  bool ok = readHandle.IsOpen();
  if (!ok) context.Fail("DmaSet0 did not open a second time: error " + std::to_string(readHandle.OpenError()));
  for (int round = 0; ok && round < kRounds * static_cast<int>(std::size(kKinds)); ++round) {
    const size_t kind = static_cast<size_t>(round) % std::size(kKinds);
    ok = RunRound(context, link, true, kKinds[kind], stream, readHandle, rates[kind]) &&
         RunRound(context, link, false, kKinds[kind], stream, readHandle, rates[kind]);
  }
  const std::string toHere = link.host ? "controller to host" : "host to controller";
  for (size_t kind = 0; kind < std::size(kKinds); ++kind)
    RecordRounds(context, toHere + kKinds[kind].Suffix(), rates[kind]);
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
  std::printf("  %s (MiB/s; the ratio to 4 MiB requests alone):\n", name.c_str());
  for (const RoundKind& kind : kKinds) {
    const std::string key = name + kind.Suffix();
    const double figure = std::atof(receiver[key].c_str());
    const std::string label = std::string(kind.framed ? "framed chunks" : "4 MiB requests") +
                              (kind.pendingRead ? ", a read pending" : ", alone");
    std::printf("    %-32s %8.1f (%.3f)  rounds %s\n", label.c_str(), figure, plain > 0 ? figure / plain : 0,
                receiver[key + " rounds"].c_str());
  }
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
  std::printf("DmaSet0, %zu MiB a round, the median of %d rounds of each kind, the kinds taking turns:\n",
              tdlink::bench::ChannelBytes() >> 20, kRounds);
  PrintDirection(outcome.second.results, "host to controller");
  PrintDirection(outcome.first.results, "controller to host");
  return 0;
}
