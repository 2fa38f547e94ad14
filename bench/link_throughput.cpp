// The two computers of the link joined by the cable, each its own process booted from its settings
// with the build's deliverables installed: the link coming up (speed, channels) and one data
// channel's throughput both ways (4 MiB writes on the sending side, 4 MiB reads on the receiving
// side), against a plain local-socket stream between two processes moving the same bytes in the
// same run; the raw cable model's rounds take turns with the channel's.
//
// Usage: link_throughput <host computer settings> <controller computer settings> [MiB per direction, default 64]
//
// Both computers' system calls per 4 MiB request moved (perf, a 64 MiB run: ten rounds each way,
// in process and from programs), the tree of 2026-12-18 before and after the changes below:
//
// | per 4 MiB request | before | after |
// |---|---|---|
// | futex calls (thread wake-ups and waits, contended locks) | 67 | 43 |
// | sends on the cable's stream | 64 | 30 |
// | receives on it | 39 | 22 |
//
// On this virtual machine a system call or a page fault enters the hypervisor (pvm_irq_enable
// took as many samples in the computers' processes as all their copies, 8 % of the run each), so
// a wake-up costs more than the bytes it hands over. Of the futex calls of a 16 MiB run before
// (5,600), 760 were the DPC thread woken for a DPC that the interrupt's thread ran itself a moment
// later (each 512 KiB chunk's next start), 560 the compositor's idle ticks on both computers, 370
// the bridge's interrupts and 180 request completions. What was cut: that wake-up (a DPC queued
// by a DPC after an interrupt runs in the same pass); IN data pulled from the chip 64 KiB at a
// time (eight pulls, frames and sends a chunk, now one per 256 KiB frame); and two status frames
// per run of OUT packets the chip took (what it took, then the credit after it; now one). Since
// the figures below, the bridge's IN batches also reuse their memory (each 256 KiB was made and
// cleared anew, about 6 % of both computers' CPU).
//
// What is left is the drivers' own design and stays: the controller driver moves one 512 KiB
// chunk at a time per endpoint through its bounce buffer (two copies a byte that the raw cable
// does not have: the DMA into the bounce buffer and the copy to the caller; an interrupt and a
// DPC a chunk), and the host driver sends one 1020 KiB piece at a time, so between two pieces
// the stream waits for a round trip over the cable (the last acknowledgement or the next IN
// request, and the first bytes after it: two wake-ups across the processes), where the raw
// cable keeps four transfers in flight.
//
// Three runs each, alternating with the tree before in the same minutes (GCC, load 20-22 on the
// shared 8-core machine; before, the raw cable was one 256 MiB run after the computers had gone,
// now the median of ten rounds each way taken in turns with the channel's):
//
// | | before | after |
// |---|---|---|
// | host to controller in process, MiB/s | 686-1276 | 951-986 |
// | controller to host in process, MiB/s | 921-1589 | 1128-1800 |
// | raw cable OUT / IN in the same run, MiB/s | 923-1804 / 327-550 | 1178-1876 / 1567-2014 |
// | channel against the raw cable, host to controller / back | 0.38-1.23 / 1.67-3.34 | 0.53-0.82 / 0.72-1.09 |
// | host to controller against controller to host | 0.63-0.82 | 0.55-0.84 |
// | from programs against in process, host to controller / back | 0.56-1.16 / 0.70-0.78 | 0.74-1.04 / 0.63-0.88 |
// | CPU s/GiB, both computers, in process / from programs | 1.22-1.69 / 2.68-3.41 | 1.24-1.40 / 2.44-2.98 |
//
// bench/cable_throughput alone in the same minutes: OUT 740-2142 and IN 634-1224 MiB/s before (one
// run of 512 MiB each way), 1257-1935 and 916-2107 after (the median of nine 64 MiB rounds).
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
