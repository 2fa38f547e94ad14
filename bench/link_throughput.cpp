// The two computers of the link joined by the cable, each its own process booted from its settings
// with the build's deliverables installed: the link coming up (speed, channels) and one data
// channel's throughput both ways (4 MiB writes on the sending side, 4 MiB reads on the receiving
// side), against a plain local-socket stream between two processes moving the same bytes in the
// same run; the raw cable model's rounds take turns with the channel's.
//
// Usage: link_throughput <host computer settings> <controller computer settings> [MiB per direction, default 64]
#include <cstdio>

#include "platform/machine/computer_scenario.h"
#include "platform/machine/two_computer_harness.h"
#include "testkit/channel_throughput.h"

namespace {

TD_COMPUTER_SCENARIO(ThroughputHost) {
  return tdlink::system_testing::RunLinkSide(context, true, tdlink::bench::MeasureChannelBothWays);
}
TD_COMPUTER_SCENARIO(ThroughputController) {
  return tdlink::system_testing::RunLinkSide(context, false, tdlink::bench::MeasureChannelBothWays);
}

}  // namespace

int main(int argc, char** argv) {
  int scenarioCode = platform::machine::RunRequestedScenario();
  if (scenarioCode >= 0) return scenarioCode;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: link_throughput <host settings> <controller settings> [MiB per direction]\n");
    return 2;
  }
  if (argc == 4) tdlink::bench::SetChannelMegabytes(argv[3]);
  size_t total = tdlink::bench::ChannelBytes();
  std::printf("starting the USB-host computer and the controller computer, joined by the cable\n");
  std::fflush(stdout);
  platform::machine::TwoComputerOutcome outcome;
  const tdlink::bench::CableYardstick cable = tdlink::bench::MeasureCableInTurns(total, [&] {
    outcome = platform::machine::RunTwoComputers({"TDHOST", "ThroughputHost", argv[1]},
                                                 {"TDCTRL", "ThroughputController", argv[2]}, std::chrono::minutes(10));
  });
  if (!outcome.Passed()) {
    std::fprintf(stderr, "%s", outcome.Describe().c_str());
    return 1;
  }
  auto& host = outcome.first.results;
  auto& controller = outcome.second.results;
  tdlink::bench::PrintLinkUp(host, controller);
  tdlink::bench::PrintChannelFigures(host, controller, total, tdlink::bench::SocketStream(total), cable);
  std::printf("both computers shut down: host %s, controller %s\n", host["shutdown"].c_str(),
              controller["shutdown"].c_str());
  return 0;
}
