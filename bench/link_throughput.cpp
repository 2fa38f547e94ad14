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
// A timeline of both computers' processes (marks on one clock at each step, three 16 MiB runs at
// load 8 on the shared 8-core machine, in process and from programs; medians in us of each run):
//
// | host to controller, one 1020 KiB host piece to the next (piece start to start 1014-1090) | us |
// |---|---|
// | the chip takes the piece's last packets -> the host's port hears the status | 56-62 |
// | the host's port completes the transfer -> the next piece submitted (the URB's completion, the driver's next URB, one thread) | 12-13 |
// | submitted -> its first 256 KiB frame built and sent | 90-97 |
// | sent -> the controller's cable end has it (its reader woken, the stream read, often two frames) | 165-236 |
// | the frame -> the chip takes its first packets (the packets copied into a block, then by the DMA into the bounce buffer) | 76-92 |
//
// | controller to host, one host piece to the next (start to start 705-795) | us |
// |---|---|
// | the host's transfer ends -> the next IN request | 9-10 |
// | the request -> the controller's cable end hears it | 42-44 |
// | heard -> the first frame of data that waited for it | 6 |
// | the frame -> the host's port has it (quartiles 27-330) | 76-87 |
//
// | a controller chunk of 512 KiB, to the controller / to the host | us |
// |---|---|
// | the chain ends -> the interrupt line raised | 3.6 / 3.2 |
// | raised -> the interrupt service routine runs (the HAL's thread for the vector woken) | 51-55 / 62-70 |
// | the routine -> the chunk's completion (its DPC, the library) | 23-26 / 18-20 |
// | the completion -> the next chunk's start (the driver's copy out of, or into, the bounce buffer) | 38-43 / 31-32 |
// | the start -> the chain running (library, descriptors, registers) | 22 / 22-24 |
// | the chain running -> its end | 319-334 / 162-175 |
//
// So a piece host to controller spends 420-490 us of its 1000-1100 in the round trip between two
// pieces, every step in turn since the driver sends one piece at a time; a cross-process wake-up
// costs 40-60 us on this virtual machine and the first 256 KiB frame's copies and trip about 250.
// What the simulation adds that a real machine has not, and what is still left to cut:
//   - the interrupt: a device model raising its line wakes the HAL's thread for the vector, 51-70
//     us a chunk (8 chunks a 4 MiB request: 0.4-0.55 ms of 3-4 ms), where a processor takes an
//     interrupt in microseconds; that is the HAL's (platform/hal/interrupt.cpp), not this model's.
//     Serving it on the raising thread as it stands hangs: the bridge raises the line from inside
//     its line-signal loop, so the routine's clearing of the chip's status cannot lower the line
//     before Raise returns, and a level-sensitive line stays due; it needs the signal loop to
//     settle the line first;
//   - copies: host to controller, the controller's cable reader copies every byte three times (the
//     stream's read, the packets into a block of their own, the DMA into the bounce buffer), and to
//     the host the controller's thread four (the driver's copy in, the chip into a batch, the batch
//     into a frame, the send); the block and the frame copy are the model's, which frames parsed in
//     place in pooled blocks and batches pulled straight into the outgoing frame would take off.
// Tried and not kept: a small first frame after a pause (32 KiB, doubling up to 256 KiB) took the
// host's submit to first send from 88 to 29 us, but in 9 alternating pairs at load 8-12 the
// channel did not get faster (host to controller median 869 MiB/s against 1097 at load 10-12):
// each extra frame brought back a status of its own (the chip takes per frame), a cross-process
// wake-up each, 1,200 more sends a 16 MiB run. Frames above 64 KiB handed to the link's writer, so
// that building one frame and sending the one before overlap: 4,467 -> 7,173 futex calls a 16 MiB
// run and more CPU a GiB, not faster.
//
// Three runs of 64 MiB each, alternating with the tree before (13a7c74) in the same minutes (GCC,
// load 6-13 on the shared machine, the raw cable in turns with the channel). The tree after differs
// only in the idle computers' composer, which now sleeps until a monitor comes (futex calls of a
// 16 MiB run 4,255-4,321 before, 4,137-4,151 after):
//
// | | before | after |
// |---|---|---|
// | host to controller in process, MiB/s | 1141-1408 | 1129-1342 |
// | controller to host in process, MiB/s | 1143-1486 | 1512-1765 |
// | raw cable OUT / IN in the same run, MiB/s | 1558-2788 / 2021-3210 | 1279-3071 / 1935-3174 |
// | channel against the raw cable, host to controller / back | 0.51-0.80 / 0.46-0.72 | 0.44-0.88 / 0.56-0.78 |
// | host to controller against controller to host | 0.86-1.00 | 0.74-0.84 |
// | from programs against in process, host to controller / back | 0.74-0.91 / 0.75-1.06 | 0.65-0.83 / 0.81-0.88 |
// | CPU s/GiB, both computers, in process / from programs | 1.07-1.29 / 1.73-2.01 | 1.02-1.14 / 1.68-1.93 |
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
